// Operands for checking the software real against an oracle (the x87's long
// double, MPFR): random ones over the whole range, drawn so that each
// operation meets its hard cases often (cancellation, ties, results near the
// overflow and underflow thresholds, values near a single's or a double's
// rounding midpoints, near half-integers), and a table of constructed ones.
//
// Every check compares Outcomes: a run-time error's number, or the result's
// bits.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "engine/runtime_error.h"
#include "engine/soft_real.h"

namespace torveld::testing {

using engine::SoftReal;

enum class Operation {
  kAdd,
  kSubtract,
  kMultiply,
  kDivide,
  kStoreSingle,
  kStoreDouble,
  kRoundToInt,
  kRoundToLong,
  kFloor,
  kCompare,
  kNegate,
  kAbs,
  kFromSingle,
  kFromDouble,
  kFromInt,
};
inline constexpr Operation kOperations[] = {
    Operation::kAdd,        Operation::kSubtract,    Operation::kMultiply,
    Operation::kDivide,     Operation::kStoreSingle, Operation::kStoreDouble,
    Operation::kRoundToInt, Operation::kRoundToLong, Operation::kFloor,
    Operation::kCompare,    Operation::kNegate,      Operation::kAbs,
    Operation::kFromSingle, Operation::kFromDouble,  Operation::kFromInt,
};
const char* NameOf(Operation operation);

// One operation's operands: two extended values, or for the entries a
// single's, a double's or an integer's bits in `raw`.
struct Operands {
  SoftReal a, b;
  uint64_t raw = 0;
};

// What an operation gave: an error number, or the bits of its result (an
// extended value as sign/exponent and significand; a single, a double or an
// integer in `low`; a comparison as 1, 2 or 4 for less, equal, greater).
struct Outcome {
  int error = 0;
  uint16_t high = 0;
  uint64_t low = 0;
  bool operator==(const Outcome&) const = default;
};
std::string Describe(const Outcome& outcome);
std::string Describe(Operation operation, const Operands& operands);
Outcome OutcomeOf(SoftReal value);

// The software real's outcome.
Outcome SoftOutcome(Operation operation, const Operands& operands);

class SampleSource {
 public:
  explicit SampleSource(uint64_t seed) : state_(seed) {}
  uint64_t Next();
  uint64_t Below(uint64_t bound) { return Next() % bound; }
  Operands Draw(Operation operation);

 private:
  SoftReal Real(int exponent);  // the biased exponent 0..0x7FFE, random bits below
  SoftReal Near(SoftReal value);
  SoftReal AtMidpoint(int precision, int exponent);
  uint64_t state_;
};

// The constructed cases of one operation.
std::vector<Operands> ConstructedCases(Operation operation);

// Samples per operation: TORVELD_SOFT_REAL_SAMPLES when set, else `fallback`;
// the seed: TORVELD_SOFT_REAL_SEED when set, else a fixed one.
uint64_t SampleCount(uint64_t fallback);
uint64_t SampleSeed();

// Runs `oracle` against the software real on the constructed cases and
// `count` random samples of each operation; returns the mismatches found
// (the first few described in `report`), and the samples run per operation.
using Oracle = Outcome (*)(Operation, const Operands&);
struct Comparison {
  uint64_t samples = 0, mismatches = 0;
  std::string report;
};
Comparison Compare(Operation operation, Oracle oracle, uint64_t count, uint64_t seed);

}  // namespace torveld::testing
