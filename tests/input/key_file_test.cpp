// Key texts as text: the escaped form that --keys, key files and recorded
// walks share, read back to exactly the keys written, key boundaries and
// all; key files that cannot be used, refused with the reason; recordings
// written key by key.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>

#include "input/key_record.h"
#include "input/key_source.h"
#include "support/failure.h"
#include "support/temp_dir.h"

namespace torveld::input {
namespace {

using Keys = std::vector<std::string>;

// Every key text there is: the 256 of one byte and the 256 of a 0 byte and a
// scan code.
Keys AllKeyTexts() {
  // 512 keys in all, the one-byte ones first. The 0 byte alone and the pair of two 0 bytes are
  // different keys, and both are in the list.
  Keys keys;
  for (int b = 0; b < 256; ++b) keys.push_back(std::string(1, static_cast<char>(b)));
  // The 0 byte is built by count, because a "\0" literal would convert to an empty string.
  for (int b = 0; b < 256; ++b) keys.push_back(std::string(1, '\0') + static_cast<char>(b));
  return keys;
}

// Decodes text that is expected to be well formed. A mistake is reported with its place, and the
// empty result then fails the caller's comparison too.
std::optional<Keys> Decode(std::string_view text, bool ignoreNewlines = false) {
  input::KeyEscapeError error;
  std::optional<Keys> keys = input::DecodeKeyTexts(text, &error, ignoreNewlines);
  EXPECT_TRUE(keys) << error.message << " at " << error.offset;
  return keys;
}

TEST(KeyEscapes, EveryKeyTextReadsBackAsItselfAloneAndInARow) {
  std::string all;
  std::string allOnLines;
  for (const std::string& key : AllKeyTexts()) {
    std::string text = input::EscapeKeyText(key);
    EXPECT_EQ(Decode(text), Keys{key}) << text;
    // Ignoring newlines must not lose the newline key: it is written as a backslash and n, so no
    // raw newline stands for it.
    EXPECT_EQ(Decode(text, true), Keys{key}) << text;
    for (char c : text) {
      unsigned char byte = static_cast<unsigned char>(c);
      EXPECT_TRUE(byte >= 0x20 && byte < 0x7F) << "printable only: " << text;
    }
    all += text;
    // Both kinds of line end are tried, CR LF after the two-byte keys and LF after the others.
    allOnLines += text + (key.size() == 2 ? "\r\n" : "\n");
  }
  // In a row there is nothing between the keys, so each escape must show by itself where it ends.
  EXPECT_EQ(Decode(all), AllKeyTexts());
  EXPECT_EQ(Decode(allOnLines, true), AllKeyTexts());
}

// The text read a byte at a time, as a key file comes in blocks that may end
// anywhere (inside an escape, between CR and LF): the same keys, and the
// same mistake at the same place, as the text read whole.
TEST(KeyEscapes, ReadInPiecesTheTextGivesTheSameKeysAndMistakes) {
  std::string all;
  for (const std::string& key : AllKeyTexts()) all += EscapeKeyText(key) + "\r\n";
  // The text is tried whole, then with four endings that break it: a cut-off hex escape, a 0 byte
  // with nothing after it, an unknown escape and a lone backslash.
  for (const std::string& text :
       {all, all + "\\x4", all + std::string(1, '\0'), all + "\\q8", all + "\\"}) {
    std::string_view rest = text;
    // The reader asks for more through this function; a count of 0 tells it that the text has
    // ended.
    KeyTextReader reader(true, [&rest](char* into, size_t room) {
      // The 1 keeps each block to a single byte, whatever room is offered, and an empty rest gives
      // 0.
      const size_t count = std::min<size_t>({room, rest.size(), 1});
      std::copy_n(rest.data(), count, into);
      rest.remove_prefix(count);
      return count;
    });
    Keys pieces;
    // Next returns false at the end and at a mistake alike; Error tells the two apart.
    for (std::string key; reader.Next(key);) pieces.push_back(key);
    KeyEscapeError whole;
    std::optional<Keys> keys = DecodeKeyTexts(text, &whole, true);
    // Both ways must agree on whether there is a mistake before either result is looked into. The
    // message shows only the ending, as the 512 keys before it are the same for each text.
    ASSERT_EQ(keys.has_value(), !reader.Error().has_value()) << text.substr(all.size());
    if (keys) {
      EXPECT_EQ(pieces, *keys);
    } else {
      EXPECT_EQ(reader.Error()->offset, whole.offset);
      EXPECT_EQ(reader.Error()->message, whole.message);
      EXPECT_EQ(pieces, AllKeyTexts()) << "every key before the mistake";
    }
  }
}

TEST(KeyEscapes, HowKeysAreWritten) {
  // Each row is a key and its written form. A two-byte key is always two \xNN escapes, even where
  // its second byte is printable or has a short escape. A 0 key alone is \0, because \x00 would
  // take the byte after it as the second half of a pair.
  const std::pair<std::string, std::string> cases[] = {
      {"8", "8"},
      {" ", " "},
      {"~", "~"},
      {"\x1b", "\\e"},
      {"\r", "\\r"},
      {"\n", "\\n"},
      {"\t", "\\t"},
      {"\\", "\\\\"},
      {std::string(1, '\0'), "\\0"},
      {"\x7f", "\\x7F"},
      {"\x01", "\\x01"},
      {"\xe9", "\\xE9"},
      {std::string("\0H", 2), "\\x00\\x48"},     // up arrow
      {std::string("\0\0", 2), "\\x00\\x00"},    // two zero bytes, one key
      {std::string("\0\x1b", 2), "\\x00\\x1B"},  // never \e as a scan code
  };
  for (const auto& [key, text] : cases) EXPECT_EQ(input::EscapeKeyText(key), text) << text;
}

TEST(KeyEscapes, HowTextIsRead) {
  // The length is given because the text holds a 0 byte, which would otherwise end it at once.
  const std::string up("\0H", 2);
  struct Case {
    const char* name;
    std::string text;
    bool ignoreNewlines;
    Keys keys;
  };
  // \x00 opens a pair and takes the next byte however it is written: raw, as \x48, or beyond an
  // ignored line end. \0 is complete at once, so \0\x48 gives two keys. With newlines ignored, a
  // CR is dropped only before an LF, so 8, CR, 8 stays three keys.
  const Case cases[] = {
      {"plain and escaped", "88\\x36\\e8", false, {"8", "8", "6", "\x1b", "8"}},
      {"lower-case hex", "\\x4a\\x4A", false, {"J", "J"}},
      {"a zero byte takes the next byte", "\\x00H6", false, {up, "6"}},
      {"\\0 is a zero key on its own", "\\0\\x48", false, {std::string(1, '\0'), "H"}},
      {"a raw zero byte pairs too", std::string("\0H", 2), false, {up}},
      {"newlines are keys in --keys", "8\n8", false, {"8", "\n", "8"}},
      {"newlines are nothing in a file", "8\n8\r\n\\n", true, {"8", "8", "\n"}},
      {"a pair across a line end", "\\x00\n\\x48", true, {up}},
      {"a lone carriage return is a key", "8\r8", true, {"8", "\r", "8"}},
      {"other bytes stand for themselves", "\xe9\x01", false, {"\xe9", "\x01"}},
      {"nothing", "", false, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.text, c.ignoreNewlines), c.keys) << c.name;
}

TEST(KeyEscapes, MalformedEscapesSayWhatAndWhere) {
  struct Case {
    std::string text;
    // Counted in bytes from 0, and it points at the start of the escape, not at the character that
    // spoils it: for 8\x4 it is 1, the backslash.
    size_t offset;
    std::string message;
  };
  // An unprintable character after the backslash is itself shown escaped in the message, so byte 1
  // appears as \x01.
  const Case cases[] = {
      {"88\\q", 2, "unknown escape \\q (known: \\e \\r \\n \\t \\\\ \\0 \\xNN)"},
      {"8\\\x01", 1, "unknown escape \\\\x01 (known: \\e \\r \\n \\t \\\\ \\0 \\xNN)"},
      {"8\\x4", 1, "\\x needs two hexadecimal digits"},
      {"\\xg0", 0, "\\x needs two hexadecimal digits"},
      {"88\\", 2, "a backslash ends the text; write \\\\ for a backslash key"},
      {"8\\x00", 1,
       "a 0 byte begins a two-byte key, but no byte follows it (a 0 key on its own is \\0)"},
  };
  for (const Case& c : cases) {
    input::KeyEscapeError error;
    EXPECT_FALSE(input::DecodeKeyTexts(c.text, &error)) << c.text;
    EXPECT_EQ(error.offset, c.offset) << c.text;
    EXPECT_EQ(error.message, c.message) << c.text;
  }
  // DecodeKeyEscapes fails with a message instead of returning an error, and it counts characters
  // from 1, so offset 2 becomes character 3.
  EXPECT_EQ(testing::FailureOf([] { input::DecodeKeyEscapes("88\\q"); }),
            "at character 3: unknown escape \\q (known: \\e \\r \\n \\t \\\\ \\0 \\xNN)");
}

TEST(KeyLists, ListThenTheOtherKeyboard) {
  // The chain is handed this list by reference, so the list is made first and has to outlive it.
  auto window = input::ListKeys({"8", "\x1b"});
  auto keys = input::ChainKeys(input::ListKeys({"6", std::string("\0H", 2)}), *window);
  Keys taken;
  while (!keys->Exhausted()) taken.push_back(keys->PollKey());
  // The second list is reached only when the first has run out, and two-byte keys come through
  // whole.
  EXPECT_EQ(taken, (Keys{"6", std::string("\0H", 2), "8", "\x1b"}));
  // Polling past the end gives an empty text, which is no key.
  EXPECT_EQ(keys->PollKey(), "");
  auto empty = input::ListKeys({});
  auto afterNothing = input::ChainKeys(input::ListKeys({}), *empty);
  // With both lists empty the chain is exhausted before any poll.
  EXPECT_TRUE(afterNothing->Exhausted());
}

class KeyFileTest : public ::testing::Test {
 protected:
  // Each test gets a fixture of its own and so a fresh directory.
  testing::TempDir dir;
};

TEST_F(KeyFileTest, ReadsTheKeysOfAFile) {
  // The line ends add no keys: the seven expected are four digits, the pair, 4 and Escape.
  std::string path = dir.Write("walk.keys", "8866\\x00\\x48\n4\\e\n");
  EXPECT_EQ(input::ReadKeyFile(path),
            (Keys{"8", "8", "6", "6", std::string("\0H", 2), "4", "\x1b"}));
  // An empty file is valid and holds no keys; it is not refused.
  EXPECT_EQ(input::ReadKeyFile(dir.Write("empty.keys", "")), Keys{});
}

TEST_F(KeyFileTest, FilesThatCannotBeUsedAreRefusedWithTheReason) {
  std::filesystem::create_directory(dir.File("folder"));
  // Nothing ever writes into this FIFO, so an ordinary blocking open for reading would hang the
  // test.
  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
  struct Case {
    std::string path;
    std::string message;
  };
  // Mistakes in a file are placed by line and column, both from 1. In bad.keys the backslash is
  // the third character of the second line, hence 2:3; in crlf.keys each CR LF counts as one line
  // end, hence 3:1.
  const Case cases[] = {
      {dir.Write("bad.keys", "8888\n66\\q6\n"),
       ":2:3: unknown escape \\q (known: \\e \\r \\n \\t \\\\ \\0 \\xNN)"},
      {dir.Write("crlf.keys", "88\r\n\r\n\\x0"), ":3:1: \\x needs two hexadecimal digits"},
      {dir.Write("open.keys", "8\\x00"),
       ":1:2: a 0 byte begins a two-byte key, but no byte follows it (a 0 key on its own is \\0)"},
      {dir.File("absent.keys"), ": cannot open the key file: No such file or directory"},
      {dir.File("folder"), ": is a directory, not a key file"},
      {dir.File("fifo"), ": is a FIFO that no program writes into; not read as a key file"},
      // ... and no wait for one
      {"/dev/zero", ": is not a regular file; not read as a key file"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(testing::FailureOf([&] { input::ReadKeyFile(c.path); }), c.path + c.message);
  }
}

// A pipe, as a shell's <(...) makes one, is read to its end, however slowly
// its writer writes.
TEST_F(KeyFileTest, APipeIsReadToItsEnd) {
  // The child writes the text in two parts with pauses, cutting the escape \e after its backslash,
  // so the reader has to carry it over from one read to the next.
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  pid_t writer = ::fork();
  if (writer == 0) {
    ::close(ends[0]);
    ::usleep(100000);
    (void)!::write(ends[1], "88\\", 3);
    ::usleep(100000);
    (void)!::write(ends[1], "e\n6", 3);
    ::_exit(0);
  }
  ::close(ends[1]);
  // The parent's write end must be closed before this: a pipe reports its end only when no write
  // end is open, and the read would otherwise never finish.
  std::vector<std::string> keys = ReadKeyFile("/dev/fd/" + std::to_string(ends[0]));
  ::close(ends[0]);
  ::waitpid(writer, nullptr, 0);
  // The newline in the second part is a line end of the file, not a key.
  EXPECT_EQ(keys, (Keys{"8", "8", "\x1b", "6"}));
}

// Run `body` in a child process as an unprivileged user (nobody when this
// runs as root), so permissions hold; its exit status comes back.
int AsUnprivilegedUser(const std::function<int()>& body) {
  // The change of user cannot be taken back, so it happens in a child, which leaves by _exit and
  // so never runs the test's own cleanup.
  pid_t child = ::fork();
  if (child == 0) {
    // The group goes first, because after setuid the process may no longer change it. Status 100
    // says that the change failed.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(100);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // 200 stands for a child that did not exit by itself, such as one killed by a signal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

TEST_F(KeyFileTest, AnUnreadableFileGivesTheSystemsReason) {
  // The directory is opened to everyone and only the file is shut, so the refusal comes from the
  // file's mode and not from the way to it.
  std::string path = dir.Write("secret.keys", "88");
  ::chmod(dir.path().c_str(), 0755);
  ::chmod(path.c_str(), 0);
  // Root could read the file even with mode 0. The child answers by exit status, since a failed
  // expectation inside it would not reach this process.
  int status = AsUnprivilegedUser([&] {
    const std::string error = testing::FailureOf([&] { input::ReadKeyFile(path); });
    // FailureOf gives this text when nothing failed, which here means that the file was read.
    if (error == "(no failure)") return 1;
    return error == path + ": cannot open the key file: Permission denied" ? 0 : 2;
  });
  EXPECT_EQ(status, 0) << "1: it was read, 2: another message, 100: no unprivileged user";
}

class KeyRecorderTest : public ::testing::Test {
 protected:
  std::unique_ptr<input::KeyRecorder> Create(bool overwrite = false) {
    return input::KeyRecorder::Create(path, overwrite);
  }
  // Listing the whole directory also shows any helper file left behind.
  std::vector<std::string> Entries() const { return dir.Names(); }

  testing::TempDir dir;
  // Initialised from `dir`, so it must stay declared after it.
  std::string path = dir.File("walk.keys");
};

// Each key is in the file as soon as it is recorded: a run killed now would
// leave exactly this.
TEST_F(KeyRecorderTest, EachKeyIsInTheFileAtOnceSixtyFourToALine) {
  std::unique_ptr<input::KeyRecorder> recorder = Create();
  ASSERT_NE(recorder, nullptr);
  // Without overwrite the file is there, empty, before any key.
  EXPECT_EQ(dir.Read("walk.keys"), "");
  ASSERT_TRUE(recorder->Record("8"));
  ASSERT_TRUE(recorder->Record(std::string("\0H", 2)));
  EXPECT_EQ(dir.Read("walk.keys"), "8\\x00\\x48");
  // These 62 and the two before them make 64.
  for (int i = 0; i < 62; ++i) ASSERT_TRUE(recorder->Record(i % 2 ? "6" : "\\"));
  std::string line = "8\\x00\\x48";
  // A backslash key takes two characters, so the line is 102 characters long for its 64 keys: the
  // limit counts keys, not characters or bytes.
  for (int i = 0; i < 62; ++i) line += i % 2 ? "6" : "\\\\";
  EXPECT_EQ(dir.Read("walk.keys"), line + "\n") << "64 keys end the line";
  ASSERT_TRUE(recorder->Record("\x1b"));
  EXPECT_EQ(dir.Read("walk.keys"), line + "\n\\e");
  // A normal end closes the unfinished line with a newline.
  ASSERT_TRUE(recorder->Finish(true));
  EXPECT_EQ(dir.Read("walk.keys"), line + "\n\\e\n");

  Keys expected = {"8", std::string("\0H", 2)};
  for (int i = 0; i < 62; ++i) expected.push_back(i % 2 ? "6" : "\\");
  expected.push_back("\x1b");
  // Read back, the line ends vanish and the keys are the ones recorded.
  EXPECT_EQ(input::ReadKeyFile(path), expected);
}

TEST_F(KeyRecorderTest, AnExistingFileIsKeptWithoutOverwrite) {
  // The refusals below must leave this text as it is.
  dir.Write("walk.keys", "an earlier walk");
  auto failureOf = [](const std::string& target, bool overwrite) {
    return testing::FailureOf([&] { input::KeyRecorder::Create(target, overwrite); });
  };
  EXPECT_EQ(failureOf(path, false),
            path + ": already exists; not overwritten (use --force to replace it)");
  std::filesystem::create_directory(dir.File("folder"));
  // Overwrite replaces a regular file only; a directory is refused even with it.
  EXPECT_EQ(failureOf(dir.File("folder"), true),
            dir.File("folder") + ": is a directory, not a regular file; not replaced");
  EXPECT_EQ(failureOf(dir.File("absent/walk.keys"), false),
            dir.File("absent/walk.keys") + ": cannot create the file: No such file or directory");
  EXPECT_EQ(dir.Read("walk.keys"), "an earlier walk");
  // No refused attempt leaves a new file behind.
  EXPECT_EQ(Entries(), (std::vector<std::string>{"folder", "walk.keys"}));
}

// With overwrite the earlier file stays whole until the first key replaces
// it; a run that fails before any key leaves it as it was.
TEST_F(KeyRecorderTest, OverwriteReplacesAtTheFirstKeyKeepingTheMode) {
  dir.Write("walk.keys", "an earlier walk");
  ::chmod(path.c_str(), 0640);
  {
    // Opened for overwriting but given no key, this recorder must not touch the earlier text.
    std::unique_ptr<input::KeyRecorder> recorder = Create(true);
    ASSERT_NE(recorder, nullptr);
    EXPECT_EQ(dir.Read("walk.keys"), "an earlier walk");
    EXPECT_TRUE(recorder->Finish(false));
  }
  EXPECT_EQ(dir.Read("walk.keys"), "an earlier walk");
  // No helper file remains once the recorder is gone.
  EXPECT_EQ(Entries(), std::vector<std::string>{"walk.keys"});

  std::unique_ptr<input::KeyRecorder> recorder = Create(true);
  ASSERT_NE(recorder, nullptr);
  ASSERT_TRUE(recorder->Record("8"));
  // The first key replaces the earlier text as a whole; nothing of it remains after the 8.
  EXPECT_EQ(dir.Read("walk.keys"), "8");
  ASSERT_TRUE(recorder->Finish(true));
  EXPECT_EQ(dir.Read("walk.keys"), "8\n");
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // The mask drops the file type bits and keeps the permissions, which must be those of the file
  // replaced.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(Entries(), std::vector<std::string>{"walk.keys"});
}

TEST_F(KeyRecorderTest, AnEmptyRecordingStaysOnlyAfterANormalEnd) {
  // The recorder is a temporary and is destroyed at the end of this statement, before the
  // directory is looked at.
  Create()->Finish(false);
  EXPECT_TRUE(Entries().empty()) << "a failed run took no key: no file";
  Create()->Finish(true);
  // A normal end without keys keeps an empty file, which reads back as no keys.
  EXPECT_EQ(dir.Read("walk.keys"), "");
}

// A write that fails (the file size limit, as a full disk would) leaves the
// keys written whole before it, and the reason.
TEST_F(KeyRecorderTest, AFailedWriteKeepsTheWholeKeys) {
  // The size limit and the ignored signal hold for a whole process, so they are set in a child and
  // do not reach the other tests.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // By default this signal would kill the child at the limit; ignored, it lets the write fail
    // with EFBIG.
    std::signal(SIGXFSZ, SIG_IGN);
    std::unique_ptr<input::KeyRecorder> recorder;
    try {
      recorder = input::KeyRecorder::Create(path, false);
    } catch (const files::FileError&) {
      ::_exit(10);
    }
    rlimit limit{10, 10};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // One byte for each key, well within the limit.
    for (int i = 0; i < 3; ++i) {
      if (!recorder->Record("8")) ::_exit(11);
    }
    // 3 bytes so far; this key's 8 bytes would pass the limit of 10.
    if (recorder->Record(std::string("\0H", 2))) ::_exit(12);
    // The recorder keeps the system's reason after the failed key, with the path in front.
    if (recorder->Problem() != path + ": cannot write: " + std::strerror(EFBIG)) ::_exit(13);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "10: no file, 11: a key within the limit failed, 12: no failure, 13: another message";
  // A write across the limit can still store the bytes that fit, here 7 of the 8. The file must
  // not keep such a piece, as a cut escape would make it unreadable as a key file.
  EXPECT_EQ(dir.Read("walk.keys"), "888");
}

}  // namespace
}  // namespace torveld::input
