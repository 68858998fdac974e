#include "engine/angle_tables.h"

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
  Real v = std::fabs(IntToReal(kCellHeight) * static_cast<Real>(TangentTable[a]));
  YAdvanceTable[a] = (kAngleZero <= a && a < kAngleHalf) ? StoreSingle(v) : StoreSingle(-v);
  Real w = std::fabs(IntToReal(kCellWidth) * static_cast<Real>(CotangentTable[a]));
  XAdvanceTable[a] =
      (kAngleQuarter <= a && a < kAngleThreeQuarters) ? StoreSingle(-w) : StoreSingle(w);

  // The cosine and sine stay at full precision into the division.
  SecantTable[a] = StoreSingle(Divide(1.0L, CosReal(r)));
  CosecantTable[a] = StoreSingle(Divide(1.0L, SinReal(r)));
}

}  // namespace

void BuildTables(AngleTables& tables, const std::function<void()>& showWaitMessage) {
  float* const ColumnScaleTable = tables.ColumnScaleTable;
  if (showWaitMessage != nullptr) showWaitMessage();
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
