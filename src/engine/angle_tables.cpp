#include "engine/angle_tables.h"

#include <cstring>

#include "engine/engine_state.h"
#include "engine/numeric.h"

namespace torveld::engine {

namespace {

// The table angle of angle unit a, in radians. The multiply and the add are
// both exact in the evaluation format, so r is the double nearest the exact
// sum. The bias puts every table angle just past its integer angle: no entry
// falls on a multiple of pi/2, so no tangent or secant is infinite.
double TableAngle(int16_t a) {
  Real product = IntToReal(a) * static_cast<Real>(kTableRadiansPerUnit);
  return StoreDouble(product + static_cast<Real>(kTableAngleBias));
}

void BuildAngleEntry(AngleTables& tables, int16_t a) {
  auto& [TangentTable, CotangentTable, YAdvanceTable, XAdvanceTable, ColumnScaleTable, SecantTable,
         CosecantTable] = tables;
  double r = TableAngle(a);
  TangentTable[a] = StoreSingle(TanReal(r));
  // The reciprocal of the stored single, not of the unrounded tangent.
  CotangentTable[a] = StoreSingle(Divide(1.0L, TangentTable[a]));

  // The advances take their signs from the index, not from the angle.
  Real v = Abs(IntToReal(kCellHeight) * static_cast<Real>(TangentTable[a]));
  YAdvanceTable[a] = (kAngleZero <= a && a < kAngleHalf) ? StoreSingle(v) : StoreSingle(-v);
  Real w = Abs(IntToReal(kCellWidth) * static_cast<Real>(CotangentTable[a]));
  XAdvanceTable[a] =
      (kAngleQuarter <= a && a < kAngleThreeQuarters) ? StoreSingle(-w) : StoreSingle(w);

  // The cosine and sine stay at full precision into the division.
  SecantTable[a] = StoreSingle(Divide(1.0L, CosReal(r)));
  CosecantTable[a] = StoreSingle(Divide(1.0L, SinReal(r)));
}

}  // namespace

void ComputeTables(AngleTables& tables) {
  float* const ColumnScaleTable = tables.ColumnScaleTable;
  for (int16_t a = kAngleZero; a <= kAngleFull; ++a) BuildAngleEntry(tables, a);
  // Column k looks k - 160 angle units off the view direction; dividing by
  // that angle's cosine folds the fish-eye correction into the height scale.
  for (int16_t a = Neg16(kHalfFov); a <= kHalfFov; ++a) {
    double r = TableAngle(a);
    ColumnScaleTable[a + kHalfFov] =
        StoreSingle(Divide(static_cast<Real>(kHeightScale), CosReal(r)));
  }
}

}  // namespace torveld::engine

namespace torveld::engine {

void BuildTables(AngleTables& tables, const std::function<void()>& showWaitMessage) {
  if (showWaitMessage != nullptr) showWaitMessage();
  const PrebuiltAngleTables* const prebuilt = PrebuiltTables();
  if (prebuilt == nullptr) {
    ComputeTables(tables);
    return;
  }
  static_assert(PrebuiltAngleTables::kAngleEntries == kTableEntries &&
                sizeof(float) == sizeof(uint32_t));
  float* const angleTables[] = {tables.TangentTable,  tables.CotangentTable, tables.YAdvanceTable,
                                tables.XAdvanceTable, tables.SecantTable,    tables.CosecantTable};
  for (int t = 0; t < 6; ++t) {
    std::memcpy(angleTables[t], prebuilt->angle[t], sizeof prebuilt->angle[t]);
  }
  std::memcpy(tables.ColumnScaleTable, prebuilt->columnScale, sizeof prebuilt->columnScale);
}

#if !defined(TORVELD_PREBUILT_ANGLE_TABLES)
const PrebuiltAngleTables* PrebuiltTables() {
  return nullptr;
}
#endif

}  // namespace torveld::engine
