#include "support/run_program.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/temp_dir.h"

namespace torveld::testing {

ProgramRun RunProgram(const std::string& binary, const std::vector<std::string>& arguments,
                      const std::string& input, const std::string& workingDirectory) {
  TempDir io;
  std::string in = io.Write("stdin", input);
  std::string out = io.File("stdout");
  std::string err = io.File("stderr");
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(binary.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  pid_t child = ::fork();
  if (child == 0) {
    int inFd = ::open(in.c_str(), O_RDONLY);
    int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (inFd < 0 || outFd < 0 || errFd < 0) ::_exit(126);
    ::dup2(inFd, 0);
    ::dup2(outFd, 1);
    ::dup2(errFd, 2);
    if (!workingDirectory.empty() && ::chdir(workingDirectory.c_str()) != 0) ::_exit(126);
    ::execv(binary.c_str(), argv.data());
    ::_exit(127);
  }
  ProgramRun run;
  int wstatus = 0;
  if (child > 0 && ::waitpid(child, &wstatus, 0) == child) {
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  }
  run.out = io.Read("stdout");
  run.err = io.Read("stderr");
  return run;
}

}  // namespace torveld::testing
