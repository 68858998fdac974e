/*
 * Spawns the program as a child with its standard streams on /dev/null, waits for it and reduces
 * its end to a bool.
 */
#include "bench/program_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace torveld::bench {

bool RunTorveld(const std::vector<std::string>& arguments) {
  std::vector<std::string> words = {TORVELD_BINARY};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // argv points into the strings of words, so words must not change from here until the spawn.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  // No terminal to set up, nothing printed.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const bool started = ::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  if (!started) return false;
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return false;
  // A child killed by a signal has no exit status, so WIFEXITED is tested first and gives false.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace torveld::bench
