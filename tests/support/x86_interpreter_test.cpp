// The interpreter the column drawer is checked against: its flags and its
// arithmetic must be the processor's, or both drawers could agree on a wrong
// picture.
#include "support/x86_interpreter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace torveld::x86 {
namespace {

// Each test places machine code at kCode:0, points CS:IP there and runs it until a far return
// lands on kReturnSegment:kReturnOffset, pushed on the stack beforehand as the stop mark.
// Registers set before the run are the routine's input, and those read afterwards are its result.
// RunRoutine does these steps, but resets SP, so the test that needs parameter words on the stack
// does them itself.
constexpr uint16_t kCode = 0x1000;
constexpr uint16_t kReturnSegment = 0x0F00;
constexpr uint16_t kReturnOffset = 0x0040;

// Runs the bytes as a far-called routine with a fresh stack.
void RunRoutine(Machine& m, const std::vector<uint8_t>& code) {
  std::memcpy(m.Memory() + Machine::Linear(kCode, 0), code.data(), code.size());
  m.Seg(kSS) = 0x8000;
  m.Reg(kSP) = 0xFFF0;
  // The segment goes first, so the offset lies at the lower address, where the far return pops it
  // first.
  m.Push16(kReturnSegment);
  m.Push16(kReturnOffset);
  m.Seg(kCS) = kCode;
  m.IP() = 0;
  m.RunUntil(kReturnSegment, kReturnOffset, 1000);
}

TEST(X86Interpreter, ConditionalJumpsFollowTheComparison) {
  // cmp ax,bx / jcc taken / mov cl,0 / jmp end / taken: mov cl,1 / end: retf
  const uint16_t values[] = {0, 1, 0x7FFF, 0x8000, 0xFFFF, 0x7FC0, 0x0040};
  Machine m;
  for (int condition = 0; condition < 16; ++condition) {
    for (uint16_t a : values) {
      for (uint16_t b : values) {
        m.Reg(kAX) = a;
        m.Reg(kBX) = b;
        // The conditional jump's displacement 4 skips mov cl,0 and the jmp, two bytes each. Both
        // paths write CL, so no result is left over from the previous round.
        RunRoutine(m, {0x39, 0xD8, static_cast<uint8_t>(0x70 + condition), 0x04, 0xB1, 0x00, 0xEB,
                       0x02, 0xB1, 0x01, 0xCB});
        const int32_t difference = int32_t{static_cast<int16_t>(a)} - static_cast<int16_t>(b);
        const uint16_t result = static_cast<uint16_t>(a - b);
        // The 32-bit difference cannot wrap, so it disagrees with the word exactly on signed
        // overflow: 7FFF - FFFF is 32767 + 1 = 32768, but the word 8000 reads as -32768.
        const bool overflow = difference != static_cast<int16_t>(result);
        bool expected = false;
        // Condition codes come in pairs whose low bit negates: 5 (jne) takes case 2, equality, and
        // is inverted below.
        switch (condition >> 1) {
          case 0:
            expected = overflow;
            break;
          case 1:
            expected = a < b;
            break;
          case 2:
            expected = a == b;
            break;
          case 3:
            expected = a <= b;
            break;
          case 4:
            expected = (result & 0x8000) != 0;
            break;
          case 5:
            // Parity covers the low byte alone: 7FC0 - 0040 = 7F80 has eight set bits, but its low
            // byte 80 has one, so the flag is clear.
            expected = __builtin_parity(result & 0xFF) == 0;
            break;
          case 6:
            expected = static_cast<int16_t>(a) < static_cast<int16_t>(b);
            break;
          case 7:
            expected = static_cast<int16_t>(a) <= static_cast<int16_t>(b);
            break;
        }
        if (condition & 1) expected = !expected;
        EXPECT_EQ(m.Reg(kCX) & 0xFF, expected ? 1 : 0)
            << "condition " << condition << " a " << a << " b " << b;
      }
    }
  }
}

TEST(X86Interpreter, ArithmeticWrapsAtSixteenBits) {
  Machine m;
  m.Reg(kAX) = 0xFFFF;
  m.Reg(kSI) = 0x0401;
  m.Reg(kDI) = 0xFFFF;
  m.Reg(kDX) = 0x7FFF;
  RunRoutine(m, {
                    0xBB, 0x00, 0x10,  // mov bx,1000
                    0xF7, 0xE3,        // mul bx
                    0xB1, 0x06,        // mov cl,6
                    0xD3, 0xE6,        // shl si,cl
                    0x47,              // inc di
                    0x83, 0xEF, 0x07,  // sub di,7
                    0xCB,              // retf
                });
  // FFFF * 1000 = 0FFFF000: the low word goes to AX, the high word replaces DX.
  EXPECT_EQ(m.Reg(kAX), 0xF000);
  EXPECT_EQ(m.Reg(kDX), 0x0FFF);
  EXPECT_EQ(m.Reg(kSI), 0x0040);
  EXPECT_EQ(m.Reg(kDI), 0xFFF9);
}

TEST(X86Interpreter, FarReturnDropsTheParameterWords) {
  Machine m;
  m.Seg(kSS) = 0x8000;
  m.Reg(kSP) = 0xFFF0;
  // Ten words are 20 bytes, hex 14, which retf adds to SP after popping the 4-byte return address.
  for (uint16_t word = 1; word <= 10; ++word) m.Push16(word);
  m.Push16(kReturnSegment);
  m.Push16(kReturnOffset);
  const std::vector<uint8_t> code = {0xCA, 0x14, 0x00};  // retf 14
  std::memcpy(m.Memory() + Machine::Linear(kCode, 0), code.data(), code.size());
  m.Seg(kCS) = kCode;
  m.IP() = 0;
  EXPECT_EQ(m.RunUntil(kReturnSegment, kReturnOffset, 10), 1u);
  EXPECT_EQ(m.Reg(kSP), 0xFFF0);
}

TEST(X86Interpreter, RefusesWhatItDoesNotKnow) {
  Machine m;
  EXPECT_ANY_THROW(RunRoutine(m, {0xCD, 0x21}));  // int 21
  Machine looping;
  EXPECT_ANY_THROW(RunRoutine(looping, {0xEB, 0xFE}));  // jmp $
}

}  // namespace
}  // namespace torveld::x86
