#include "engine/angle_tables.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/engine_state.h"

namespace torveld::engine {
namespace {

uint32_t Bits(float value) {
  return std::bit_cast<uint32_t>(value);
}

// One build of the tables for the whole suite.
class AngleTables : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    state = AllocateState();
    BuildTables(state->tables);
  }
  static void TearDownTestSuite() { state.reset(); }

  static inline std::unique_ptr<State> state;
  const float* const TangentTable = state->tables.TangentTable;
  const float* const CotangentTable = state->tables.CotangentTable;
  const float* const YAdvanceTable = state->tables.YAdvanceTable;
  const float* const XAdvanceTable = state->tables.XAdvanceTable;
  const float* const ColumnScaleTable = state->tables.ColumnScaleTable;
  const float* const SecantTable = state->tables.SecantTable;
  const float* const CosecantTable = state->tables.CosecantTable;
};

// The telling rows: tangent, cotangent, y advance, x advance, secant,
// cosecant, as binary32 bit patterns.
struct Row {
  int a;
  uint32_t tangent, cotangent, yAdvance, xAdvance, secant, cosecant;
};
constexpr Row kRows[] = {
    {0, 0x39AB8C0A, 0x453F03C2, 0x3CAB8C0A, 0x483F03C2, 0x3F800000, 0x453F03C2},
    {1, 0x3B6BE914, 0x438AE671, 0x3E6BE914, 0x468AE671, 0x3F800036, 0x438AE6AC},
    {240, 0x3F801573, 0x3F7FD521, 0x42801573, 0x427FD521, 0x3FB5141F, 0x3FB4F5CB},
    {479, 0x43A9C30F, 0x3B4105F3, 0x46A9C30F, 0x3E4105F3, 0x43A9C340, 0x3F800024},
    {480, 0xC53F03BA, 0xB9AB8C11, 0x483F03BA, 0xBCAB8C11, 0xC53F03BA, 0x3F800000},
    {481, 0xC38AE670, 0xBB6BE915, 0x468AE670, 0xBE6BE915, 0xC38AE6AB, 0x3F800036},
    {959, 0xBB4105F1, 0xC3A9C310, 0x3E4105F1, 0xC6A9C310, 0xBF800024, 0x43A9C341},
    {960, 0x39AB8C18, 0x453F03B2, 0xBCAB8C18, 0xC83F03B2, 0xBF800000, 0xC53F03B2},
    {1439, 0x43A9C311, 0x3B4105F0, 0xC6A9C311, 0xBE4105F0, 0xC3A9C341, 0xBF800024},
    {1440, 0xC53F03AA, 0xB9AB8C1F, 0xC83F03AA, 0x3CAB8C1F, 0x453F03AB, 0xBF800000},
    {1919, 0xBB4105EF, 0xC3A9C312, 0xBE4105EF, 0x46A9C312, 0x3F800024, 0xC3A9C342},
    {1920, 0x39AB8C27, 0x453F03A2, 0xBCAB8C27, 0x483F03A2, 0x3F800000, 0x453F03A3},
};

TEST_F(AngleTables, TellingRowsMatchBitForBit) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.a);
    EXPECT_EQ(Bits(TangentTable[row.a]), row.tangent);
    EXPECT_EQ(Bits(CotangentTable[row.a]), row.cotangent);
    EXPECT_EQ(Bits(YAdvanceTable[row.a]), row.yAdvance);
    EXPECT_EQ(Bits(XAdvanceTable[row.a]), row.xAdvance);
    EXPECT_EQ(Bits(SecantTable[row.a]), row.secant);
    EXPECT_EQ(Bits(CosecantTable[row.a]), row.cosecant);
  }
}

TEST_F(AngleTables, ColumnScaleRowsMatchAndTheRestStaysZero) {
  struct {
    int k;
    uint32_t bits;
  } scales[] = {{0, 0x46587729},   {1, 0x46580F08},   {80, 0x464218E7},
                {159, 0x463B8035}, {160, 0x463B8001}, {161, 0x463B8050},
                {240, 0x4642219E}, {319, 0x465823C7}, {320, 0x46588C1A}};
  for (auto scale : scales) EXPECT_EQ(Bits(ColumnScaleTable[scale.k]), scale.bits) << scale.k;
  for (int k = 321; k < kTableEntries; ++k) ASSERT_EQ(Bits(ColumnScaleTable[k]), 0u) << k;
}

// Counts that show which value each division takes: the cotangent divides by
// the stored single tangent, the secant by the unrounded cosine.
TEST_F(AngleTables, DivisionsUseTheDocumentedOperands) {
  int cotangentFromSingle = 0;
  int secantFromUnroundedCosine = 0;
  for (int a = 0; a <= 1920; ++a) {
    long double r =
        static_cast<double>(static_cast<long double>(a) * kTableRadiansPerUnit + kTableAngleBias);
    float exactTangentReciprocal = static_cast<float>(1.0L / std::tan(r));
    if (Bits(exactTangentReciprocal) != Bits(CotangentTable[a])) ++cotangentFromSingle;
    float roundedCosineSecant = static_cast<float>(1.0L / static_cast<float>(std::cos(r)));
    if (Bits(roundedCosineSecant) != Bits(SecantTable[a])) ++secantFromUnroundedCosine;
  }
  EXPECT_EQ(cotangentFromSingle, 473);
  EXPECT_EQ(secantFromUnroundedCosine, 442);
}

TEST_F(AngleTables, SignsFollowTheIndex) {
  for (int a = 0; a <= 1920; ++a) {
    ASSERT_EQ(YAdvanceTable[a] > 0, a < 960) << a;
    ASSERT_EQ(XAdvanceTable[a] < 0, a >= 480 && a < 1440) << a;
    ASSERT_TRUE(std::isfinite(TangentTable[a]) && TangentTable[a] != 0) << a;
  }
}

// The platform's double-precision functions give the same tables: a build
// evaluating in double instead of the extended format changes no entry.
TEST_F(AngleTables, DoubleEvaluationGivesTheSameTables) {
  for (int a = 0; a <= 1920; ++a) {
    double r = double(a) * kTableRadiansPerUnit + kTableAngleBias;
    float tangent = static_cast<float>(std::tan(r));
    ASSERT_EQ(Bits(tangent), Bits(TangentTable[a])) << a;
    ASSERT_EQ(Bits(static_cast<float>(1.0 / tangent)), Bits(CotangentTable[a])) << a;
    ASSERT_EQ(Bits(static_cast<float>(1.0 / std::cos(r))), Bits(SecantTable[a])) << a;
    ASSERT_EQ(Bits(static_cast<float>(1.0 / std::sin(r))), Bits(CosecantTable[a])) << a;
  }
  for (int a = -160; a <= 160; ++a) {
    double r = double(a) * kTableRadiansPerUnit + kTableAngleBias;
    ASSERT_EQ(Bits(static_cast<float>(kHeightScale / std::cos(r))), Bits(ColumnScaleTable[a + 160]))
        << a;
  }
}

// Every entry of the seven arrays as bit patterns.
std::vector<std::vector<uint32_t>> TableBits(const State& state) {
  const auto& t = state.tables;
  std::vector<std::vector<uint32_t>> bits;
  for (const float* table : {t.TangentTable, t.CotangentTable, t.YAdvanceTable, t.XAdvanceTable,
                             t.SecantTable, t.CosecantTable, t.ColumnScaleTable}) {
    bits.emplace_back();
    for (int i = 0; i < kTableEntries; ++i) bits.back().push_back(Bits(table[i]));
  }
  return bits;
}

// The builder's tables, computed here at run time.
std::vector<std::vector<uint32_t>> ComputedTables() {
  const std::unique_ptr<State> state = AllocateState();
  ComputeTables(state->tables);
  return TableBits(*state);
}

// BuildTables (a copy of the prebuilt tables where the build made them)
// leaves every array as the builder does, the unused entries of
// ColumnScaleTable included, and shows the wait message first.
TEST(AngleTableBuild, BuildTablesGivesTheBuildersTablesBitForBit) {
  const std::vector<std::vector<uint32_t>> computed = ComputedTables();
  const std::unique_ptr<State> state = AllocateState();
  bool messageFirst = false;
  BuildTables(state->tables, [&] { messageFirst = state->tables.TangentTable[1] == 0.0f; });
  EXPECT_TRUE(messageFirst);
  const std::vector<std::vector<uint32_t>> built = TableBits(*state);
  for (int t = 0; t < 7; ++t) {
    for (int i = 0; i < kTableEntries; ++i) {
      ASSERT_EQ(built[t][i], computed[t][i]) << "table " << t << ", entry " << i;
    }
  }
}

// The tables the build computed are the ones the builder computes here, at
// run time, bit for bit.
TEST(AngleTableBuild, PrebuiltTablesAreTheBuildersTablesBitForBit) {
  const PrebuiltAngleTables* prebuilt = PrebuiltTables();
  if (prebuilt == nullptr) GTEST_SKIP() << "not run: this build computes the tables at run time";
  const std::vector<std::vector<uint32_t>> computed = ComputedTables();
  for (int t = 0; t < 6; ++t) {
    for (int i = 0; i < PrebuiltAngleTables::kAngleEntries; ++i) {
      ASSERT_EQ(prebuilt->angle[t][i], computed[t][i]) << "table " << t << ", entry " << i;
    }
  }
  for (int i = 0; i < PrebuiltAngleTables::kColumnScaleEntries; ++i) {
    ASSERT_EQ(prebuilt->columnScale[i], computed[6][i]) << "column scale " << i;
  }
}

}  // namespace
}  // namespace torveld::engine
