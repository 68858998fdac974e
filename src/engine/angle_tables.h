// The seven angle tables, built once at start-up so that rendering evaluates
// no trigonometric function: tangent, cotangent, the advances between grid
// line crossings, secant, cosecant and the per-column height scale.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/engine_state.h"

namespace torveld::engine {

// Fill TangentTable .. CosecantTable for angles 0..1920 and ColumnScaleTable
// for screen columns 0..320. `showWaitMessage` (the run's, through the text
// overlay) is called before the tables are begun; the engine itself draws
// nothing. Where the build made the tables beforehand (PrebuiltTables() is
// not null) they are copied from there, else computed.
void BuildTables(AngleTables& tables, const std::function<void()>& showWaitMessage = nullptr);

// Compute the tables as above, always: the builder itself, which the build
// also runs (angle_table_generator.cpp) to make the prebuilt tables.
void ComputeTables(AngleTables& tables);

// The tables as the build computed them, as bit patterns: the six angle
// tables' 1921 entries each, in the order Tangent, Cotangent, YAdvance,
// XAdvance, Secant, Cosecant, then ColumnScale's 321. Null in a build that
// computes them at run time (the cross builds, whose build cannot run the
// target's own code).
struct PrebuiltAngleTables {
  static constexpr int kAngleEntries = 1921;
  static constexpr int kColumnScaleEntries = 321;
  uint32_t angle[6][kAngleEntries];
  uint32_t columnScale[kColumnScaleEntries];
};
const PrebuiltAngleTables* PrebuiltTables();

}  // namespace torveld::engine
