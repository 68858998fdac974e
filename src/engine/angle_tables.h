// The seven angle tables, built once at start-up so that rendering evaluates
// no trigonometric function: tangent, cotangent, the advances between grid
// line crossings, secant, cosecant and the per-column height scale.
#pragma once

#include <functional>

#include "engine/engine_state.h"

namespace torveld::engine {

// Fill TangentTable .. CosecantTable for angles 0..1920 and ColumnScaleTable
// for screen columns 0..320. `showWaitMessage` (the run's, through the text
// overlay) is called before the tables are begun; the engine itself draws
// nothing.
void BuildTables(AngleTables& tables, const std::function<void()>& showWaitMessage = nullptr);

}  // namespace torveld::engine
