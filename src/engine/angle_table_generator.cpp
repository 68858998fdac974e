// Run by the build: computes the angle tables with the engine's own builder
// (ComputeTables, the same source the program computes them with where it
// has no prebuilt tables) and writes them as a C++ source of bit patterns,
// so that start-up copies them instead of evaluating 13,000 trigonometric
// functions.
//
//   torveld-angle-tables OUTPUT.cpp
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "engine/angle_tables.h"
#include "engine/engine_state.h"

namespace {

using namespace torveld::engine;

uint32_t Bits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

void WriteTable(std::string& out, const float* table, int entries) {
  out += "{";
  char word[32];
  for (int i = 0; i < entries; ++i) {
    std::snprintf(word, sizeof word, "%s0x%08Xu,", i % 8 == 0 ? "\n    " : " ", Bits(table[i]));
    out += word;
  }
  out += "\n  }";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: torveld-angle-tables OUTPUT.cpp\n");
    return 2;
  }
  const std::unique_ptr<State> state = AllocateState();
  AngleTables& angleTables = state->tables;
  ComputeTables(angleTables);
  std::string out =
      "// Made by the build (torveld-angle-tables, from engine/angle_table_generator.cpp):\n"
      "// the angle tables as ComputeTables computes them, as bit patterns.\n"
      "#include \"engine/angle_tables.h\"\n\n"
      "namespace torveld::engine {\n\n"
      "namespace {\n\n"
      "constexpr PrebuiltAngleTables kTables = {\n  {";
  const float* const tables[] = {angleTables.TangentTable,  angleTables.CotangentTable,
                                 angleTables.YAdvanceTable, angleTables.XAdvanceTable,
                                 angleTables.SecantTable,   angleTables.CosecantTable};
  for (const float* table : tables) {
    out += "\n  ";
    WriteTable(out, table, PrebuiltAngleTables::kAngleEntries);
    out += ",";
  }
  out += "\n  },\n  ";
  WriteTable(out, angleTables.ColumnScaleTable, PrebuiltAngleTables::kColumnScaleEntries);
  out +=
      ",\n};\n\n"
      "}  // namespace\n\n"
      "const PrebuiltAngleTables* PrebuiltTables() {\n"
      "  return &kTables;\n"
      "}\n\n"
      "}  // namespace torveld::engine\n";
  const std::string path = argv[1];
  const std::string temporary = path + ".part";
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  bool written = file != nullptr;
  if (written) {
    written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    written = std::fclose(file) == 0 && written;
  }
  if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    std::fprintf(stderr, "torveld-angle-tables: cannot write %s\n", path.c_str());
    return 1;
  }
  return 0;
}
