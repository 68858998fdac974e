// The seven angle tables, built once at start-up so that rendering evaluates
// no trigonometric function: tangent, cotangent, the advances between grid
// line crossings, secant, cosecant and the per-column height scale.
#pragma once

namespace torveld::engine {

// Called by BuildTables before it starts, to show the wait message. The
// program's start sets it to the text overlay; the engine itself draws
// nothing.
inline void (*showWaitMessage)() = nullptr;

// Fill TangentTable .. CosecantTable for angles 0..1920 and ColumnScaleTable
// for screen columns 0..320.
void BuildTables();

}  // namespace torveld::engine
