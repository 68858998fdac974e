// The column routine as the system carries it: 113 bytes of 16-bit machine
// code, kept as text of hexadecimal digits and decoded at start-up. The
// native drawer (column_drawer.h) performs its steps; the decoded bytes are
// the reference it is checked against.
#pragma once

#include <cstdint>
#include <string_view>

namespace torveld::render {

// Decode the column routine's 113 bytes of machine code into columnCode
// (engine::kColumnCodeBytes of them; the last byte is never written).
void InstallColumnRoutine(uint8_t* columnCode);

// The text-to-number conversion for hexadecimal text: "&h" (or "&H") and the
// hexadecimal digits that follow it, read up to the first other character,
// as the double every such conversion yields. "&h1E" gives 30.0. Text without
// the prefix gives 0.
double HexTextToNumber(std::string_view text);

}  // namespace torveld::render
