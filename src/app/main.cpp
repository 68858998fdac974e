#include "app/program.h"

int main(int argc, char** argv) {
  torveld::app::ProgramOptions options;
  int status = torveld::app::ParseCommandLine(argc, argv, options);
  if (status >= 0) return status;
  return torveld::app::RunProgram(options);
}
