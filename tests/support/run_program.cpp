/*
 * Runs programs in child processes and turns how they ended into one number. RunProgram passes
 * input and output through files and reads the output back once the child has ended, while
 * StartedProgram keeps a pipe open to a program that is still running. For an unprivileged run
 * started by root, ReachableCopies finds or makes a path that nobody can execute, asking
 * RunAsUnprivilegedUser whether a path will do. Children end in _exit or execv, because static
 * destructors run in a child would delete the parent's copies.
 */
#include "support/run_program.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <thread>

#include "support/temp_dir.h"

namespace torveld::testing {
namespace {

constexpr uid_t kNobody = 65534;

// In a child process: become nobody when running as root. False if that fails.
bool DropPrivileges() {
  // The order matters: once setuid has given root up, setgroups and setgid would be refused. For a
  // process that is not root the first test is already true and nothing changes.
  return ::geteuid() != 0 ||
         (::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0);
}

// The copies of programs made for the unprivileged user, removed when the
// test program ends.
class ReachableCopies {
 public:
  ~ReachableCopies() {
    std::error_code ignored;
    for (const auto& [program, directory] : directories_)
      std::filesystem::remove_all(directory, ignored);
  }
  // `binary` itself when the unprivileged user can run it where it is; else a
  // copy in a directory of its own under the temporary directory (which
  // everyone reaches), readable and runnable by everyone. A build under a
  // home that only root enters (/root, mode 0700) is run from there.
  std::string For(const std::string& binary) {
    if (::geteuid() != 0) return binary;
    auto made = copies_.find(binary);
    if (made != copies_.end()) return made->second;
    std::string reachable = binary;
    if (!Reachable(binary)) {
      std::string pattern =
          (std::filesystem::temp_directory_path() / "torveld-program-XXXXXX").string();
      if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
      // Recorded before the copying starts, so the directory is removed at the end even when a
      // later step throws. mkdtemp makes it with mode 0700, hence the wider permissions that
      // follow.
      directories_[binary] = pattern;
      std::filesystem::permissions(pattern, kEveryoneRuns);
      reachable = pattern + "/" + std::filesystem::path(binary).filename().string();
      std::string content = Read(binary);
      // A wrapper script (a cross build's, which hands its program to the
      // emulator) names its program '/in/quotes': that program is copied
      // beside it, and the copy names the copy.
      if (content.rfind("#!", 0) == 0) {
        // For exec '/root/b/tool' "$@" the match is the quote before /root, close is the quote
        // after tool, and named is the path between them. After a replacement the search goes on
        // from the start of the new path, so its length does not matter.
        for (size_t open = content.find("'/"); open != std::string::npos;
             open = content.find("'/", open + 1)) {
          const size_t close = content.find('\'', open + 1);
          if (close == std::string::npos) break;
          const std::string named = content.substr(open + 1, close - open - 1);
          if (!std::filesystem::is_regular_file(named) || Reachable(named)) continue;
          const std::string copy =
              pattern + "/" + std::filesystem::path(named).filename().string() + ".program";
          std::filesystem::copy_file(named, copy);
          std::filesystem::permissions(copy, kEveryoneRuns);
          content.replace(open + 1, named.size(), copy);
        }
      }
      std::ofstream(reachable, std::ios::binary) << content;
      std::filesystem::permissions(reachable, kEveryoneRuns);
    }
    copies_[binary] = reachable;
    return reachable;
  }

 private:
  static constexpr std::filesystem::perms kEveryoneRuns =
      std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
      std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
      std::filesystem::perms::others_exec;
  static bool Reachable(const std::string& path) {
    // access judges by the real user id, which setuid also changes when root calls it, so the
    // answer is nobody's. Any result but 0 counts as unreachable, also that of a child that could
    // not drop its privileges.
    return RunAsUnprivilegedUser(
               [&] { return ::access(path.c_str(), R_OK | X_OK) == 0 ? 0 : 1; }) == 0;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::map<std::string, std::string> copies_;
  std::map<std::string, std::string> directories_;
};

}  // namespace

std::string ReachableByUnprivilegedUser(const std::string& binary) {
  static ReachableCopies copies;
  return copies.For(binary);
}

int RunAsUnprivilegedUser(const std::function<int()>& body) {
  pid_t child = ::fork();
  if (child == 0) {
    if (!DropPrivileges()) ::_exit(kCannotRunUnprivileged);
    // Only eight bits reach the parent: a body that returns 256 is seen as 0.
    int result = body();
    ::_exit(result & 0xFF);
  }
  int wstatus = 0;
  if (child < 0) return kCannotRunUnprivileged;
  while (::waitpid(child, &wstatus, 0) < 0) {
    if (errno != EINTR) return kCannotRunUnprivileged;
  }
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

// GCC defines the __SANITIZE_ macros, Clang answers through __has_feature. The feature tests are
// nested because a preprocessor without __has_feature could not parse them in the #elif itself.
bool BuiltWithSanitizer() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const RunOptions& options) {
  // As the unprivileged user, a copy of the program where that user reaches it.
  const std::string binary = options.unprivileged ? ReachableByUnprivilegedUser(program) : program;
  TempDir io;
  std::string in = io.Write("stdin", options.input);
  std::string out = io.File("stdout");
  std::string err = io.File("stderr");
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(binary.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  pid_t child = ::fork();
  if (child == 0) {
    // Opened while the child still has the tests' own rights: the descriptors stay usable after
    // DropPrivileges, even where nobody could not open these paths.
    int inFd = ::open(in.c_str(), O_RDONLY);
    int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (inFd < 0 || outFd < 0 || errFd < 0) ::_exit(126);
    ::dup2(inFd, 0);
    ::dup2(outFd, 1);
    ::dup2(errFd, 2);
    if (options.unprivileged && !DropPrivileges()) ::_exit(kCannotRunUnprivileged);
    if (options.unprivileged && ::access(binary.c_str(), X_OK) != 0) {
      ::_exit(kCannotRunUnprivileged);
    }
    // The ignored signal and the limits below outlast execv, so they hold for the program. Being
    // set in the child, they leave the test process as it was.
    if (options.fileSizeLimit > 0) {
      ::signal(SIGXFSZ, SIG_IGN);
      rlimit limit{options.fileSizeLimit, options.fileSizeLimit};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
    }
    if (options.addressSpaceLimit > 0) {
      rlimit limit{options.addressSpaceLimit, options.addressSpaceLimit};
      if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(126);
    }
    // From here on a relative program path is looked up from the new directory.
    if (!options.workingDirectory.empty() && ::chdir(options.workingDirectory.c_str()) != 0) {
      ::_exit(126);
    }
    ::execv(binary.c_str(), argv.data());
    ::_exit(127);
  }
  ProgramRun run;
  int wstatus = 0;
  if (child > 0) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
    for (;;) {
      // With a timeout the wait only polls, returning 0 while the program runs. Without one it
      // blocks until the child ends or the call fails, so the deadline below, already past in that
      // case, is never reached.
      pid_t done = ::waitpid(child, &wstatus, options.timeoutSeconds > 0 ? WNOHANG : 0);
      if (done == child) break;
      if (done < 0 && errno == EINTR) continue;
      if (done < 0) {
        // Marks a status that was never obtained: run.status then keeps its initial -1, as it does
        // when fork fails.
        wstatus = -1;
        break;
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &wstatus, 0);
        run.timedOut = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (wstatus != -1) {
      run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    }
  }
  run.out = io.Read("stdout");
  run.err = io.Read("stderr");
  return run;
}

StartedProgram::StartedProgram(const std::string& binary,
                               const std::vector<std::string>& arguments) {
  int ends[2];
  if (::pipe(ends) != 0) return;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(binary.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_ = ::fork();
  // The child has to close its copy of the write end, or it would hold its own input open and
  // never see the end of it after CloseInput.
  if (pid_ == 0) {
    ::dup2(ends[0], 0);
    ::close(ends[0]);
    ::close(ends[1]);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execv(binary.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(ends[0]);
  input_ = ends[1];
  ::signal(SIGPIPE, SIG_IGN);  // a program that has ended takes no more keys
}

StartedProgram::~StartedProgram() {
  // A status_ below 0 means the child has not been waited for, so pid_ is still its own; after a
  // wait the system may give that number to another process.
  if (pid_ > 0 && status_ < 0) {
    ::kill(pid_, SIGKILL);
    Wait();
  }
  CloseInput();
}

void StartedProgram::Send(const std::string& bytes) {
  if (input_ < 0) return;
  [[maybe_unused]] ssize_t n = ::write(input_, bytes.data(), bytes.size());
}

void StartedProgram::CloseInput() {
  if (input_ >= 0) ::close(input_);
  input_ = -1;
}

void StartedProgram::Kill(int signal) {
  if (pid_ > 0 && status_ < 0) ::kill(pid_, signal);
}

int StartedProgram::Wait() {
  // A status once obtained is kept, so later calls return it without a second waitpid, which would
  // find no such child.
  if (pid_ <= 0 || status_ >= 0) return status_;
  int wstatus = 0;
  while (::waitpid(pid_, &wstatus, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  status_ = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return status_;
}

ProgramRun RunProgram(const std::string& binary, const std::vector<std::string>& arguments,
                      const std::string& input, const std::string& workingDirectory) {
  RunOptions options;
  options.input = input;
  options.workingDirectory = workingDirectory;
  return RunProgram(binary, arguments, options);
}

}  // namespace torveld::testing
