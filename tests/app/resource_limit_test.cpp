// The viewer under the limits a shell's ulimit sets: a file size limit
// (ulimit -f, as a full disk would refuse a write) is an ordinary write error
// with its reason, not the end of the program by SIGXFSZ, and leaves whole
// keys, no temporary file and nothing the run created; an address-space
// limit (ulimit -v) costs worker threads, not the run, and a long key file is
// read in bounded memory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/world.h"

namespace torveld {
namespace {

struct LimitedRun {
  int status = -1;  // exit status, or 128 + signal
  std::string err;
};

// The viewer with `arguments`, one resource limited; standard error comes
// through a pipe, so the limit does not cut the messages short.
LimitedRun RunLimited(const std::vector<std::string>& arguments, int resource, rlim_t limit) {
  int ends[2];
  if (::pipe(ends) != 0) return {};
  pid_t child = ::fork();
  if (child == 0) {
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(ends[1], 2);
    ::close(ends[0]);
    ::signal(SIGXFSZ, SIG_DFL);
    rlimit limits{limit, limit};
    if (::setrlimit(resource, &limits) != 0) ::_exit(126);
    std::vector<char*> argv{const_cast<char*>(TORVELD_BINARY)};
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(ends[1]);
  LimitedRun run;
  char buffer[4096];
  for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;)
    run.err.append(buffer, got);
  ::close(ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

// The viewer runs under an emulator (a cross build's tests), which needs
// address space of its own.
bool Emulated() {
  return std::string_view(TORVELD_BINARY).find("/emulated/") != std::string_view::npos;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class ResourceLimits : public ::testing::Test {
 protected:
  void SetUp() override {
    world.Write("MAP.DAT", testing::ClosedMapText(8, 8, {{8, 10, 5}}));
    world.Write("TEXTURE.DAT", testing::PatternTextureFile());
    world.Write("TEXTURE.PAL", testing::TestPaletteFile());
  }
  testing::TempDir world, outputs;
};

// 200 up-arrow keys, 8 bytes each in the recording, 64 to a line.
TEST_F(ResourceLimits, AFileSizeLimitIsAWriteErrorThatLeavesWholeKeysAndNothingElse) {
  std::string upKeys;
  for (int i = 0; i < 200; ++i) upKeys += "\\x00\\x48";
  const std::string tooLarge = std::strerror(EFBIG);
  {
    SCOPED_TRACE("the recording");
    LimitedRun run = RunLimited({"--headless", "-C", world.path(), "--keys", upKeys,
                                 "--record-keys", outputs.File("walk.keys")},
                                RLIMIT_FSIZE, 1200);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(Count(run.err, tooLarge), 1u) << run.err;
    // 1200 bytes end 6 bytes into key 150: the file keeps the 149 before it.
    std::string line;
    for (int i = 0; i < 64; ++i) line += "\\x00\\x48";
    std::string kept = line + "\n" + line + "\n";
    for (int i = 0; i < 21; ++i) kept += "\\x00\\x48";
    EXPECT_EQ(outputs.Read("walk.keys"), kept);
    std::filesystem::remove(outputs.File("walk.keys"));
  }
  {
    SCOPED_TRACE("the animation");
    LimitedRun run = RunLimited({"--headless", "-C", world.path(), "--keys", "8686868686", "--gif",
                                 outputs.File("walk.gif")},
                                RLIMIT_FSIZE, 4096);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(Count(run.err, tooLarge), 1u) << run.err;
    EXPECT_TRUE(outputs.Names().empty()) << outputs.Names().front();
  }
  {
    SCOPED_TRACE("the frames, in a world without a palette");
    std::filesystem::remove(world.File("TEXTURE.PAL"));
    const std::string frames = outputs.File("frames");
    LimitedRun run = RunLimited(
        {"--headless", "-C", world.path(), "--keys", "86", "--frames", frames}, RLIMIT_FSIZE, 1000);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(Count(run.err, tooLarge), 1u) << "reported once: " << run.err;
    EXPECT_FALSE(std::filesystem::exists(frames)) << "the frames directory the run made is left";
    EXPECT_EQ(world.Names(), (std::vector<std::string>{"MAP.DAT", "TEXTURE.DAT"}))
        << "the palette the run created is left";
  }
}

// Too little address space for every worker thread's stack: the frames are
// all written all the same, by the threads there are.
TEST_F(ResourceLimits, TooLittleMemoryForTheWorkerThreadsMeansFewerWorkers) {
  if (testing::BuiltWithSanitizer()) GTEST_SKIP() << "the sanitizer's shadow memory needs more";
  if (Emulated()) GTEST_SKIP() << "the emulator alone needs more than the limit";
  const std::string frames = outputs.File("frames");
  LimitedRun run =
      RunLimited({"--headless", "-C", world.path(), "--keys", "8686", "--frames", frames},
                 RLIMIT_AS, rlim_t{30000} * 1024);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(frames),
                          std::filesystem::directory_iterator()),
            5);
}

// A key file of the largest size allowed is checked in bounded memory: a
// mistake at its very end is found and reported, under a limit of 400 MB
// that holding its sixteen million keys at once would pass.
TEST_F(ResourceLimits, ALongKeyFileIsReadInBoundedMemory) {
  if (testing::BuiltWithSanitizer()) GTEST_SKIP() << "the sanitizer's shadow memory needs more";
  const std::string path = outputs.File("long.keys");
  {
    std::ofstream out(path, std::ios::binary);
    std::string line(1023, 'x');
    line += '\n';
    for (int i = 0; i < 16 * 1024 - 1; ++i) out << line;
    out << std::string(1021, 'x') << "\\q\n";
  }
  ASSERT_EQ(std::filesystem::file_size(path), size_t{16} << 20);
  LimitedRun run = RunLimited({"--headless", "-C", world.path(), "--keys-file", path}, RLIMIT_AS,
                              rlim_t{400000} * 1024);
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_EQ(run.err,
            "torveld: --keys-file: " + path +
                ":16384:1022: unknown escape \\q (known: \\e \\r \\n \\t \\\\ \\0 \\xNN)\n");
}

}  // namespace
}  // namespace torveld
