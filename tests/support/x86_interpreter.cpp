/*
 * Interprets a subset of 16-bit 8086 code, one instruction per `Step`, on registers, segment
 * registers, flags and a byte memory that starts zeroed. `Step` fetches bytes at CS:IP, resolves a
 * ModRM byte into an `Operand` through `DecodeModRM`, and passes the values to `Alu` or `Shift`,
 * which set the flags that `Condition` later reads. Instruction bytes must be fetched in their
 * encoded order, because each fetch advances IP. Opcodes outside the subset throw instead of being
 * skipped. `RunUntil` repeats `Step` up to a stop address or an instruction limit.
 */
#include "support/x86_interpreter.h"

#include <bit>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace torveld::x86 {

namespace {

uint32_t Mask(int bits) {
  return bits == 8 ? 0xFFu : 0xFFFFu;
}
uint32_t SignBit(int bits) {
  return bits == 8 ? 0x80u : 0x8000u;
}
// Widens a signed byte so that 16-bit addition can subtract: 0xFE becomes 0xFFFE, and adding that
// takes away 2.
uint16_t SignExtend8(uint8_t value) {
  return static_cast<uint16_t>(static_cast<int16_t>(static_cast<int8_t>(value)));
}

[[noreturn]] void Refuse(const char* what, uint8_t opcode, uint16_t cs, uint16_t ip) {
  char text[96];
  std::snprintf(text, sizeof text, "%s %02X at %04X:%04X", what, opcode, cs, ip);
  throw std::runtime_error(text);
}

// The order is the instruction encoding: `Step` passes bits 3..5 of the opcode or of the ModRM
// byte to `Alu` as one of these values, so they must not be reordered.
enum AluOperation { kAdd, kOr, kAdc, kSbb, kAnd, kSub, kXor, kCmp };

}  // namespace

Machine::Machine() : memory_(kMemoryBytes, 0) {}

// The second byte's offset wraps within the segment: a word at offset 0xFFFF takes its high byte
// from offset 0 of the same segment, not from the next address.
uint16_t Machine::Read16(uint16_t segment, uint16_t offset) const {
  return static_cast<uint16_t>(Read8(segment, offset) |
                               (Read8(segment, static_cast<uint16_t>(offset + 1)) << 8));
}

void Machine::Write16(uint16_t segment, uint16_t offset, uint16_t value) {
  Write8(segment, offset, static_cast<uint8_t>(value));
  Write8(segment, static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(value >> 8));
}

void Machine::Push16(uint16_t value) {
  // SP drops before the store, so it points at the last word pushed; `Pop16` reads there first and
  // raises SP afterwards.
  reg_[kSP] = static_cast<uint16_t>(reg_[kSP] - 2);
  Write16(seg_[kSS], reg_[kSP], value);
}

uint16_t Machine::Pop16() {
  uint16_t value = Read16(seg_[kSS], reg_[kSP]);
  reg_[kSP] = static_cast<uint16_t>(reg_[kSP] + 2);
  return value;
}

uint8_t Machine::Fetch8() {
  return Read8(seg_[kCS], ip_++);
}

uint16_t Machine::Fetch16() {
  // The low byte gets its own statement because C++ does not fix the order in which the operands
  // of `|` are evaluated, and two fetches in one expression could swap the bytes.
  uint16_t low = Fetch8();
  return static_cast<uint16_t>(low | (Fetch8() << 8));
}

// The 16-bit addressing forms: bx+si, bx+di, bp+si, bp+di, si, di, bp (or a
// plain 16-bit address with mod 0), bx; the bp forms use the stack segment.
Machine::Operand Machine::DecodeModRM(uint8_t modrm, int segmentOverride) {
  const int mod = modrm >> 6;
  const int rm = modrm & 7;
  Operand operand;
  if (mod == 3) {
    operand.isRegister = true;
    operand.index = rm;
    return operand;
  }
  // Both tables are indexed by rm, with -1 for no register. For example, ModRM 0x46 has mod 1 and
  // rm 6: base BP, no index, plus a signed byte, in the stack segment.
  static constexpr int kBase[8] = {kBX, kBX, kBP, kBP, -1, -1, kBP, kBX};
  static constexpr int kIndex[8] = {kSI, kDI, kSI, kDI, kSI, kDI, -1, -1};
  uint16_t offset = 0;
  bool stackSegment = false;
  // This form would otherwise be plain BP. It leaves `stackSegment` false, so the absolute address
  // uses DS.
  if (mod == 0 && rm == 6) {
    offset = Fetch16();
  } else {
    if (kBase[rm] >= 0) offset = static_cast<uint16_t>(offset + reg_[kBase[rm]]);
    if (kIndex[rm] >= 0) offset = static_cast<uint16_t>(offset + reg_[kIndex[rm]]);
    stackSegment = kBase[rm] == kBP;
    if (mod == 1) offset = static_cast<uint16_t>(offset + SignExtend8(Fetch8()));
    if (mod == 2) offset = static_cast<uint16_t>(offset + Fetch16());
  }
  operand.offset = offset;
  // A prefix takes precedence over both defaults, including SS for the BP forms.
  operand.segment = segmentOverride >= 0 ? seg_[segmentOverride] : seg_[stackSegment ? kSS : kDS];
  return operand;
}

// Indexes 0..3 are the low halves of the first four registers and 4..7 their high halves, so 1 is
// CL and 5 is CH, both in `reg_[1]`.
uint8_t Machine::Reg8(int index) const {
  uint16_t word = reg_[index & 3];
  return static_cast<uint8_t>(index < 4 ? word : word >> 8);
}

void Machine::SetReg8(int index, uint8_t value) {
  uint16_t& word = reg_[index & 3];
  word = index < 4 ? static_cast<uint16_t>((word & 0xFF00) | value)
                   : static_cast<uint16_t>((word & 0x00FF) | (value << 8));
}

uint8_t Machine::ReadByteOperand(const Operand& operand) const {
  return operand.isRegister ? Reg8(operand.index) : Read8(operand.segment, operand.offset);
}

uint16_t Machine::ReadWordOperand(const Operand& operand) const {
  return operand.isRegister ? reg_[operand.index] : Read16(operand.segment, operand.offset);
}

void Machine::WriteByteOperand(const Operand& operand, uint8_t value) {
  if (operand.isRegister) {
    SetReg8(operand.index, value);
  } else {
    Write8(operand.segment, operand.offset, value);
  }
}

void Machine::WriteWordOperand(const Operand& operand, uint16_t value) {
  if (operand.isRegister) {
    reg_[operand.index] = value;
  } else {
    Write16(operand.segment, operand.offset, value);
  }
}

void Machine::SetResultFlags(uint32_t result, int bits) {
  result &= Mask(bits);
  zero_ = result == 0;
  sign_ = (result & SignBit(bits)) != 0;
  // Parity looks at the low byte alone, for words too, and is set when its count of one bits is
  // even. Carry and overflow are left to the caller.
  parity_ = (std::popcount(result & 0xFFu) & 1) == 0;
}

uint32_t Machine::Alu(int operation, uint32_t a, uint32_t b, int bits) {
  const uint32_t mask = Mask(bits);
  const uint32_t sign = SignBit(bits);
  a &= mask;
  b &= mask;
  uint32_t result = 0;
  switch (operation) {
    case kAdd:
    case kAdc: {
      uint32_t carryIn = (operation == kAdc && carry_) ? 1 : 0;
      uint32_t wide = a + b + carryIn;
      result = wide & mask;
      carry_ = wide > mask;
      // Signed overflow means that both operands have the same sign and the result has the other.
      // In 8 bits, 0x7F + 1 gives 0x80 with overflow set and carry clear.
      overflow_ = ((~(a ^ b) & (a ^ result)) & sign) != 0;
      break;
    }
    case kSub:
    case kSbb:
    case kCmp: {
      uint32_t borrowIn = (operation == kSbb && carry_) ? 1 : 0;
      result = (a - b - borrowIn) & mask;
      // The sum `b + borrowIn` is formed in 32 bits and cannot wrap. With a and b both 0xFFFF and
      // a borrow, the result is 0xFFFF and the carry is rightly set.
      carry_ = a < b + borrowIn;
      overflow_ = (((a ^ b) & (a ^ result)) & sign) != 0;
      break;
    }
    case kOr:
    case kAnd:
    case kXor:
      result = operation == kOr ? (a | b) : operation == kAnd ? (a & b) : (a ^ b);
      carry_ = overflow_ = false;
      break;
  }
  // A compare sets its flags here like a subtraction and still returns the difference; callers
  // check for `kCmp` so as not to store it.
  SetResultFlags(result, bits);
  return result;
}

// Group 2 operations 4 (shl), 5 (shr) and 7 (sar). The 8086 takes the count
// as it stands, without masking it; a count of 0 leaves the flags alone.
uint32_t Machine::Shift(int operation, uint32_t value, int count, int bits) {
  const uint32_t mask = Mask(bits);
  const uint32_t sign = SignBit(bits);
  value &= mask;
  if (count == 0) return value;
  const uint32_t original = value;
  // Going one bit at a time leaves the last bit shifted out in the carry and handles counts beyond
  // the width: shifting a byte left by 9 gives 0 with carry clear.
  for (int i = 0; i < count; ++i) {
    switch (operation) {
      case 4:
        carry_ = (value & sign) != 0;
        value = (value << 1) & mask;
        break;
      case 5:
        carry_ = (value & 1) != 0;
        value >>= 1;
        break;
      case 7:
        carry_ = (value & 1) != 0;
        value = (value >> 1) | (value & sign);
        break;
      default:
        throw std::runtime_error("shift operation not interpreted");
    }
  }
  // A left shift overflows when the final top bit differs from the carry: 0x40 shifted by 1 gives
  // 0x80, carry 0, overflow 1. A logical right shift instead takes the top bit of the value before
  // shifting.
  if (operation == 4) overflow_ = (((value & sign) != 0) != carry_);
  if (operation == 5) overflow_ = (original & sign) != 0;
  if (operation == 7) overflow_ = false;
  SetResultFlags(value, bits);
  return value;
}

bool Machine::Condition(int code) const {
  bool result = false;
  // Codes come in pairs, with bit 0 negating the test: 4 is je and 5 is jne. The signed tests
  // compare sign with overflow, as in comparing byte 0x80 with 1: the result 0x7F has sign clear
  // but overflow set, so -128 counts as less.
  switch (code >> 1) {
    case 0:
      result = overflow_;
      break;  // jo
    case 1:
      result = carry_;
      break;  // jb
    case 2:
      result = zero_;
      break;  // je
    case 3:
      result = carry_ || zero_;
      break;  // jbe
    case 4:
      result = sign_;
      break;  // js
    case 5:
      result = parity_;
      break;  // jp
    case 6:
      result = sign_ != overflow_;
      break;  // jl
    case 7:
      result = zero_ || (sign_ != overflow_);
      break;  // jle
  }
  return (code & 1) ? !result : result;
}

void Machine::Step() {
  // Kept so that `Refuse` can report where the instruction began, prefixes included, although
  // `ip_` has moved on by then.
  const uint16_t startIp = ip_;
  int segmentOverride = -1;
  uint8_t opcode = Fetch8();
  while (opcode == 0x26 || opcode == 0x2E || opcode == 0x36 || opcode == 0x3E) {
    // Bits 3 and 4 of the prefix are the segment register's number: 0x26 gives 0 (ES) and 0x3E
    // gives 3 (DS). With several prefixes the last one counts.
    segmentOverride = (opcode >> 3) & 3;
    opcode = Fetch8();
  }

  // 00..3F without the segment and decimal opcodes: the eight operations.
  if (opcode < 0x40 && (opcode & 7) < 6) {
    // The opcode splits into an operation and an operand form: 0x2B gives operation 5 (sub) and
    // form 3, a word operation with the register as destination.
    const int operation = opcode >> 3;
    const int form = opcode & 7;
    if (form == 4 || form == 5) {
      const int bits = form == 4 ? 8 : 16;
      uint32_t immediate = bits == 8 ? Fetch8() : Fetch16();
      uint32_t a = bits == 8 ? Reg8(0) : reg_[kAX];
      uint32_t result = Alu(operation, a, immediate, bits);
      if (operation != kCmp) {
        if (bits == 8) {
          SetReg8(0, static_cast<uint8_t>(result));
        } else {
          reg_[kAX] = static_cast<uint16_t>(result);
        }
      }
      return;
    }
    const uint8_t modrm = Fetch8();
    const Operand rm = DecodeModRM(modrm, segmentOverride);
    const int reg = (modrm >> 3) & 7;
    const bool wide = form & 1;
    const bool toRegister = form & 2;
    Operand regOperand;
    regOperand.isRegister = true;
    regOperand.index = reg;
    const Operand& destination = toRegister ? regOperand : rm;
    const Operand& source = toRegister ? rm : regOperand;
    if (wide) {
      uint32_t result = Alu(operation, ReadWordOperand(destination), ReadWordOperand(source), 16);
      if (operation != kCmp) WriteWordOperand(destination, static_cast<uint16_t>(result));
    } else {
      uint32_t result = Alu(operation, ReadByteOperand(destination), ReadByteOperand(source), 8);
      if (operation != kCmp) WriteByteOperand(destination, static_cast<uint8_t>(result));
    }
    return;
  }

  switch (opcode) {
    case 0x06:
    case 0x0E:
    case 0x16:
    case 0x1E:  // push sreg
      Push16(seg_[(opcode >> 3) & 3]);
      return;
    case 0x07:
    case 0x17:
    case 0x1F:  // pop sreg
      seg_[(opcode >> 3) & 3] = Pop16();
      return;
    case 0x90:  // nop
      return;
    case 0x80:
    case 0x81:
    case 0x83: {  // operation r/m, immediate
      const uint8_t modrm = Fetch8();
      // Decoding consumes any displacement, which comes before the immediate in the instruction,
      // so it has to happen before the immediate is fetched.
      const Operand rm = DecodeModRM(modrm, segmentOverride);
      const int operation = (modrm >> 3) & 7;
      if (opcode == 0x80) {
        uint32_t result = Alu(operation, ReadByteOperand(rm), Fetch8(), 8);
        if (operation != kCmp) WriteByteOperand(rm, static_cast<uint8_t>(result));
      } else {
        // Opcode 0x83 carries a single byte that is sign-extended, so an immediate of 0xFF acts as
        // 0xFFFF, or -1.
        uint16_t immediate = opcode == 0x81 ? Fetch16() : SignExtend8(Fetch8());
        uint32_t result = Alu(operation, ReadWordOperand(rm), immediate, 16);
        if (operation != kCmp) WriteWordOperand(rm, static_cast<uint16_t>(result));
      }
      return;
    }
    case 0x88:
    case 0x89:
    case 0x8A:
    case 0x8B: {  // mov
      const uint8_t modrm = Fetch8();
      const Operand rm = DecodeModRM(modrm, segmentOverride);
      const int reg = (modrm >> 3) & 7;
      switch (opcode) {
        case 0x88:
          WriteByteOperand(rm, Reg8(reg));
          break;
        case 0x89:
          WriteWordOperand(rm, reg_[reg]);
          break;
        case 0x8A:
          SetReg8(reg, ReadByteOperand(rm));
          break;
        case 0x8B:
          reg_[reg] = ReadWordOperand(rm);
          break;
      }
      return;
    }
    case 0x8C:
    case 0x8E: {  // mov r/m, sreg and mov sreg, r/m
      const uint8_t modrm = Fetch8();
      const Operand rm = DecodeModRM(modrm, segmentOverride);
      const int sreg = (modrm >> 3) & 3;
      if (opcode == 0x8C) {
        WriteWordOperand(rm, seg_[sreg]);
      } else {
        seg_[sreg] = ReadWordOperand(rm);
      }
      return;
    }
    case 0xD0:
    case 0xD1:
    case 0xD2:
    case 0xD3: {  // shifts by 1 or by cl
      const uint8_t modrm = Fetch8();
      const Operand rm = DecodeModRM(modrm, segmentOverride);
      // Bit 1 of the opcode selects CL as the count, and bit 0 selects word or byte width.
      const int count = (opcode & 2) ? Reg8(1) : 1;
      const int operation = (modrm >> 3) & 7;
      if (opcode & 1) {
        WriteWordOperand(rm,
                         static_cast<uint16_t>(Shift(operation, ReadWordOperand(rm), count, 16)));
      } else {
        WriteByteOperand(rm, static_cast<uint8_t>(Shift(operation, ReadByteOperand(rm), count, 8)));
      }
      return;
    }
    case 0xF6:
    case 0xF7: {  // not, neg, mul
      const uint8_t modrm = Fetch8();
      const Operand rm = DecodeModRM(modrm, segmentOverride);
      const int operation = (modrm >> 3) & 7;
      const bool wide = opcode & 1;
      const uint32_t value = wide ? ReadWordOperand(rm) : ReadByteOperand(rm);
      switch (operation) {
        case 2:  // not: flags untouched
          if (wide) {
            WriteWordOperand(rm, static_cast<uint16_t>(~value));
          } else {
            WriteByteOperand(rm, static_cast<uint8_t>(~value));
          }
          return;
        case 3: {  // neg
          // Negating is subtracting from 0, which gives the flags directly: carry is set for a
          // non-zero operand, and byte 0x80 stays 0x80 with overflow set.
          uint32_t result = Alu(kSub, 0, value, wide ? 16 : 8);
          if (wide) {
            WriteWordOperand(rm, static_cast<uint16_t>(result));
          } else {
            WriteByteOperand(rm, static_cast<uint8_t>(result));
          }
          return;
        }
        case 4: {  // mul: dx:ax = ax * r/m16, ax = al * r/m8
          if (wide) {
            // The operand was read into `value` beforehand, so multiplying by AX or DX works
            // although both are overwritten here. The product always fits: 0xFFFF times 0xFFFF is
            // 0xFFFE0001.
            uint32_t product = uint32_t{reg_[kAX]} * value;
            reg_[kAX] = static_cast<uint16_t>(product);
            reg_[kDX] = static_cast<uint16_t>(product >> 16);
            // Carry and overflow both tell whether the upper half of the product is in use; the
            // other flags keep their values.
            carry_ = overflow_ = reg_[kDX] != 0;
          } else {
            uint32_t product = uint32_t{Reg8(0)} * value;
            reg_[kAX] = static_cast<uint16_t>(product);
            carry_ = overflow_ = (product >> 8) != 0;
          }
          return;
        }
        default:
          // `Refuse` does not return, so control cannot fall into the jump case below.
          Refuse("group 3 operation not interpreted in", opcode, seg_[kCS], startIp);
      }
    }
    case 0xEB:  // jmp short
    {
      // The displacement counts from the end of the instruction, so it is fetched before `ip_` is
      // read. EB FE at 0x0100 leaves IP at 0x0102, and adding 0xFFFE returns to 0x0100.
      const uint16_t displacement = SignExtend8(Fetch8());
      ip_ = static_cast<uint16_t>(ip_ + displacement);
    }
      return;
    case 0xE9: {  // jmp near
      uint16_t displacement = Fetch16();
      ip_ = static_cast<uint16_t>(ip_ + displacement);
      return;
    }
    case 0xC2:
    case 0xC3: {  // ret near
      // Read before IP is popped, or the count would come from the return target. The release is
      // added after the pop, so `ret 4` raises SP by 6.
      uint16_t release = opcode == 0xC2 ? Fetch16() : 0;
      ip_ = Pop16();
      reg_[kSP] = static_cast<uint16_t>(reg_[kSP] + release);
      return;
    }
    case 0xCA:
    case 0xCB: {  // ret far
      uint16_t release = opcode == 0xCA ? Fetch16() : 0;
      // The offset lies below the segment on the stack, so IP is popped first; with the release
      // count, SP rises by 4 plus that count.
      ip_ = Pop16();
      seg_[kCS] = Pop16();
      reg_[kSP] = static_cast<uint16_t>(reg_[kSP] + release);
      return;
    }
    default:
      break;
  }

  if (opcode >= 0x40 && opcode <= 0x4F) {  // inc, dec: the carry stays
    // `Alu` sets the carry as for an ordinary addition or subtraction, so it is saved and put
    // back. Incrementing 0xFFFF gives 0 with the zero flag set and the carry as it was.
    const bool savedCarry = carry_;
    uint16_t& r = reg_[opcode & 7];
    r = static_cast<uint16_t>(Alu(opcode < 0x48 ? kAdd : kSub, r, 1, 16));
    carry_ = savedCarry;
    return;
  }
  if (opcode >= 0x50 && opcode <= 0x57) {  // push r16 (push sp pushes the new sp)
    if ((opcode & 7) == kSP) {
      // With SP at 0x0100, the word stored at 0x00FE is 0x00FE itself.
      Push16(static_cast<uint16_t>(reg_[kSP] - 2));
    } else {
      Push16(reg_[opcode & 7]);
    }
    return;
  }
  if (opcode >= 0x58 && opcode <= 0x5F) {  // pop r16
    // The pop finishes before the register is written, so for `pop sp` the popped value replaces
    // the raised SP.
    uint16_t value = Pop16();
    reg_[opcode & 7] = value;
    return;
  }
  if (opcode >= 0x70 && opcode <= 0x7F) {  // conditional jumps
    // Fetched whether or not the jump is taken; otherwise a jump not taken would leave IP on the
    // displacement byte.
    const uint16_t displacement = SignExtend8(Fetch8());
    if (Condition(opcode & 0x0F)) ip_ = static_cast<uint16_t>(ip_ + displacement);
    return;
  }
  if (opcode >= 0xB0 && opcode <= 0xB7) {  // mov r8, imm8
    SetReg8(opcode & 7, Fetch8());
    return;
  }
  if (opcode >= 0xB8 && opcode <= 0xBF) {  // mov r16, imm16
    reg_[opcode & 7] = Fetch16();
    return;
  }
  Refuse("opcode not interpreted:", opcode, seg_[kCS], startIp);
}

// Returns the number of instructions executed, 0 if CS:IP is at the stop address already. The
// instruction at that address is not executed. Segment and offset are compared separately, so the
// same memory reached through another segment value does not stop the run.
uint64_t Machine::RunUntil(uint16_t stopSegment, uint16_t stopOffset, uint64_t maxInstructions) {
  uint64_t executed = 0;
  while (!(seg_[kCS] == stopSegment && ip_ == stopOffset)) {
    // Checked after the stop address, so code that arrives there in exactly `maxInstructions`
    // steps still succeeds.
    if (executed == maxInstructions) {
      throw std::runtime_error("machine code still running after " +
                               std::to_string(maxInstructions) + " instructions");
    }
    Step();
    ++executed;
  }
  return executed;
}

}  // namespace torveld::x86
