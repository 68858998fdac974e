#include "app/program.h"
#include "input/terminal_keys.h"

int main(int argc, char** argv) {
  torveld::app::ProgramOptions options;
  int status = torveld::app::ParseCommandLine(argc, argv, options);
  if (status >= 0) return status;
  status = torveld::app::RunProgram(options);
  // Ended by a signal: end by it too, now that everything is put back.
  torveld::input::RaiseEndSignal();
  return status;
}
