// A small interpreter of 16-bit real-mode machine code, enough of the 8086 to
// run the column routine's bytes as they stand and check the native drawer
// against them: 1 MiB of memory addressed by segment * 16 + offset, the eight
// word registers, the four segment registers and the flags the conditional
// jumps read.
//
// Instructions: the eight arithmetic/logic operations (add, or, adc, sbb, and,
// sub, xor, cmp) in their register/memory and immediate forms, inc and dec,
// mov between registers, memory, immediates and segment registers, push and
// pop of word and segment registers, shl/shr/sar by 1 or by cl, mul, not,
// neg, every conditional jump, the short and near jumps, near and far
// returns, nop, and the four segment override prefixes. Anything else stops
// the run with an exception naming the opcode and its address.
#pragma once

#include <cstdint>
#include <vector>

namespace torveld::x86 {

enum Register16 : int { kAX, kCX, kDX, kBX, kSP, kBP, kSI, kDI };
enum SegmentRegister : int { kES, kCS, kSS, kDS };

class Machine {
 public:
  static constexpr uint32_t kMemoryBytes = 1u << 20;

  Machine();

  // --- memory -------------------------------------------------------------------
  static uint32_t Linear(uint16_t segment, uint16_t offset) {
    return ((uint32_t{segment} << 4) + offset) & (kMemoryBytes - 1);
  }
  uint8_t* Memory() { return memory_.data(); }
  uint8_t Read8(uint16_t segment, uint16_t offset) const {
    return memory_[Linear(segment, offset)];
  }
  void Write8(uint16_t segment, uint16_t offset, uint8_t value) {
    memory_[Linear(segment, offset)] = value;
  }
  // A word lies low byte first; its second byte wraps within the segment.
  uint16_t Read16(uint16_t segment, uint16_t offset) const;
  void Write16(uint16_t segment, uint16_t offset, uint16_t value);

  // --- registers --------------------------------------------------------------------
  uint16_t& Reg(Register16 r) { return reg_[r]; }
  uint16_t& Seg(SegmentRegister s) { return seg_[s]; }
  uint16_t& IP() { return ip_; }
  void Push16(uint16_t value);
  uint16_t Pop16();

  // Execute from CS:IP until CS:IP reaches stopSegment:stopOffset (a far
  // return to a caller that is not there) and return the number of
  // instructions executed. More than maxInstructions throws, so code that
  // never ends is reported rather than hanging the test.
  uint64_t RunUntil(uint16_t stopSegment, uint16_t stopOffset, uint64_t maxInstructions);

 private:
  struct Operand {
    bool isRegister = false;
    int index = 0;  // register number when isRegister
    uint16_t segment = 0;
    uint16_t offset = 0;
  };

  uint8_t Fetch8();
  uint16_t Fetch16();
  Operand DecodeModRM(uint8_t modrm, int segmentOverride);
  uint8_t ReadByteOperand(const Operand& operand) const;
  uint16_t ReadWordOperand(const Operand& operand) const;
  void WriteByteOperand(const Operand& operand, uint8_t value);
  void WriteWordOperand(const Operand& operand, uint16_t value);
  uint8_t Reg8(int index) const;
  void SetReg8(int index, uint8_t value);

  // The eight arithmetic/logic operations; they set the flags and return the
  // result (cmp's is discarded by the caller).
  uint32_t Alu(int operation, uint32_t a, uint32_t b, int bits);
  uint32_t Shift(int operation, uint32_t value, int count, int bits);
  void SetResultFlags(uint32_t result, int bits);
  bool Condition(int code) const;
  void Step();

  std::vector<uint8_t> memory_;
  uint16_t reg_[8] = {};
  uint16_t seg_[4] = {};
  uint16_t ip_ = 0;
  bool carry_ = false;
  bool zero_ = false;
  bool sign_ = false;
  bool overflow_ = false;
  bool parity_ = false;
};

}  // namespace torveld::x86
