#include <cstdio>
#include <new>

#include "app/program.h"
#include "files/exit_cleanup.h"
#include "process/signals.h"

int main(int argc, char** argv) {
  // From the start: a closed pipe is a write error of its own, not an end.
  torveld::process::RunSignals signals;
  int status;
  try {
    torveld::app::ProgramOptions options;
    status = torveld::app::ParseCommandLine(argc, argv, options);
    if (status < 0) status = torveld::app::RunProgram(options);
  } catch (const std::bad_alloc&) {
    std::fputs("torveld: out of memory\n", stderr);
    status = 1;
  }
  status = torveld::files::FinishStandardOutput("torveld", status);
  // Ended by a signal: end by it too, now that everything is put back.
  torveld::process::RaiseEndSignal();
  return status;
}
