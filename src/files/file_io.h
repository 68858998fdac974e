// The one way the programs read a file they are given and the one way they
// write a file they make.
//
// Reading takes the first bytes of a regular file, as many as its format
// uses (and a few more to tell what is extra), and learns its whole size, so
// memory stays bounded whatever the file's size. The open never waits: a FIFO
// or a device in a file's place is refused with a message, not read.
//
// Writing goes to a new file beside the target, which is put in place only
// when it is complete, so a failure or a crash never leaves half a file. The
// new file is unnamed (O_TMPFILE) until it is linked into place, so a process
// killed while it writes leaves nothing; where the file system cannot make
// such a file, it is a hidden file named .NAME.tmp-PID-N beside the target,
// removed on every ending the program controls (a kill -9 can leave one).
//
// A name is never followed or replaced unless the caller asks to replace
// (the user's --force): without it the file is created exclusively, so a
// file or a link that appears at the name meanwhile stays as it is. With
// it, an existing regular file is replaced by a rename (the very file that
// was there when the write began: one swapped in meanwhile stays too), and
// a symbolic link
// is followed to the file it names only when the link belongs to the user
// running the program (as the kernel's protected-symlinks rule has it in a
// shared directory); a link of another user, and a link to nothing (nothing
// is ever created through a link), are refused. The replaced file's mode
// (and owner, where the user may give it) carry over. Anything at the target
// but a regular file (a directory, a FIFO, a device) is refused.
//
// A replaced file can keep its previous content as a backup beside it:
// NAME.bak, or when that exists NAME.bak.1, NAME.bak.2, ...; an existing
// backup is never replaced. The backup is made as the new file takes its
// place, and removed again when that fails. A world file (MAP.DAT,
// TEXTURE.DAT, TEXTURE.PAL) that is replaced always keeps one.
//
// StagedFile is that write in two steps, for a file filled over time or on
// another thread; WriteFileAtomically and WriteFileWith are both steps in one.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/descriptor.h"
#include "files/exit_cleanup.h"
#include "files/quoted.h"

namespace torveld::files {

// A file that could not be read or written. The message names the path and
// says what is wrong; nothing was written.
class FileError : public std::runtime_error {
 public:
  enum class Kind {
    kMissing,     // no such file (or a directory on the way is missing)
    kNotRegular,  // a directory, FIFO, device or socket where a file belongs
    kExists,      // the target exists and replacing it was not asked for
    kAccess,      // the system refused the open or the creation
    kIo,          // a read or write failed part way
    kLink,        // a symbolic link that is not followed: dangling, or another user's
    kSameFile,    // an output that is an input of the run, or another output
    kBusy,        // held by another run
  };
  FileError(Kind kind, int errnoValue, const std::string& message)
      : std::runtime_error(message), kind_(kind), errno_(errnoValue) {}
  // "PATH: REASON", with the reason kept for DescribeRefusal; the path shown
  // safely (Quoted).
  FileError(Kind kind, int errnoValue, const std::string& path, const std::string& reason)
      : std::runtime_error(Quoted(path) + ": " + reason),
        kind_(kind),
        errno_(errnoValue),
        reason_(reason) {}
  Kind kind() const { return kind_; }
  // The system's error number behind it, 0 when there is none.
  int errnoValue() const { return errno_; }
  // What is wrong, after the file's name; empty when only the message says it.
  const std::string& reason() const { return reason_; }

 private:
  Kind kind_;
  int errno_;
  std::string reason_;
};

// What a file mode names, in words: "a regular file", "a directory",
// "a FIFO", "a character device", "a block device", "a socket", ...
std::string DescribeFileType(mode_t mode);

// What a user is told, after the file's name, of an output file that was
// refused or could not be written: it exists (and --force would replace it),
// it is not a regular file, a write failed, a link is not followed, it is an
// input of the run; or, for anything else, `otherwise` and the system's
// reason.
std::string DescribeRefusal(const FileError& error, const std::string& otherwise);

// ---------------------------------------------------------------------------
// Reading

struct FileHead {
  std::string bytes;  // the file's first bytes: at most the bound asked for
  uint64_t size = 0;  // the whole file's size
  bool Whole() const { return bytes.size() == size; }
};

// The first `maxBytes` bytes of the regular file at `path`, and its size.
// Throws FileError: kMissing, kAccess, kNotRegular (checked after an open
// that does not wait, so a FIFO is refused at once), kIo.
FileHead ReadFileHead(const std::string& path, size_t maxBytes);

// The same from a file the caller has opened already (for reading): it must
// be a regular file too. `path` names it in messages.
FileHead ReadHead(int descriptor, size_t maxBytes, const std::string& path);

// ---------------------------------------------------------------------------
// Writing

struct WriteOptions {
  // An existing regular file at the target may be replaced, and a link of
  // the user's own followed (the user's --force). Without it an existing
  // name is an error (kExists), and the test and the placing are one step: a
  // file appearing meanwhile stays.
  bool replace = false;
  // When a file is replaced, its previous content is kept as NAME.bak beside
  // the file replaced (the file a link names, when the target is a link).
  // World files keep a backup whatever this says.
  bool keepBackup = false;
  // When NAME.bak exists, the backup is the next free NAME.bak.N; without it
  // an existing backup is an error (kExists) and nothing is written. An
  // existing backup is never replaced.
  bool numberBackups = true;
  // Stage under a hidden name even where an unnamed file could be made (the
  // fallback, chosen by itself on a file system without O_TMPFILE).
  bool namedTemporary = false;
  // Flush the new file (and the directory) to the disk as it takes the
  // target's place. A writer of many small files that a crash may lose
  // (frames of a run) goes without.
  bool sync = true;
};

struct WriteResult {
  std::string target;    // the file written: the path, or the file its links name
  std::string backup;    // where the previous content was kept; empty when not kept
  bool created = false;  // no file was there before
};

// True for MAP.DAT, TEXTURE.DAT and TEXTURE.PAL: files whose replacement
// always keeps a backup.
bool IsWorldFileName(std::string_view name);

// Undo a write that was committed: the backup goes back in the file's place,
// or a file that was created is removed. For a caller whose later step failed
// (one file of several). Returns false when that was not possible.
bool UndoWrite(const WriteResult& written);

// ---------------------------------------------------------------------------
// One run's files

// A file a run reads or writes, and what it is to the user ("--gif", "the
// map"), for messages.
struct RunFile {
  std::string what;
  std::string path;
};

// True when `a` and `b` name the same file: the same path (after making it
// absolute and resolving the directories on the way), or the same device and
// inode.
bool SameFile(const std::string& a, const std::string& b);

// Refuses an output that is the same file as an input, or as another
// output; with --force too. Called before anything is written. Throws
// FileError (kSameFile): "WHAT PATH: is the same file as WHAT PATH; ...".
void RefuseSameFiles(const std::vector<RunFile>& inputs, const std::vector<RunFile>& outputs);

// A directory held for the length of a run, so that two runs never write
// into it at once: an advisory lock on the directory, which the kernel
// releases however the process ends. The directory is created when missing
// (never through a link).
class DirectoryLock {
 public:
  DirectoryLock() = default;
  // Throws FileError: kBusy when another run holds it, kAccess, kNotRegular
  // (not a directory).
  explicit DirectoryLock(const std::string& directory);
  ~DirectoryLock();
  DirectoryLock(DirectoryLock&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)),
        directory_(std::move(other.directory_)),
        created_(std::exchange(other.created_, {})) {}
  DirectoryLock& operator=(DirectoryLock&& other) noexcept;
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;
  bool Held() const { return fd_ >= 0; }
  // Removes the directories made for this hold (the directory and the
  // missing ones on the way to it), as long as they are empty: for a run
  // that wrote nothing there.
  void RemoveCreated();

 private:
  int fd_ = -1;
  std::string directory_;
  std::string created_;  // the outermost directory made; empty when none
};

// The file a write to `path` with `options` puts in place: `path` itself,
// or when it is a symbolic link that may be followed, the file at the end of
// its links. Throws FileError as the write would (kLink, kExists, ...).
std::string ResolveWriteTarget(const std::string& path, const WriteOptions& options);

// The checks WriteFile* makes before it writes anything, on their own: lets
// a caller that writes several files refuse before writing any. Throws
// FileError (kExists, kNotRegular, kLink, kAccess).
void CheckWriteTarget(const std::string& path, const WriteOptions& options);

// A new file for `path`, written under a temporary name beside the file the
// write will replace and put in its place by Commit. Creating it makes every
// check (a link followed or refused, anything but a regular file refused, an
// existing file refused without `replace`, a backup in the way, a file in a
// sticky directory that the user may not replace) and creates the temporary
// file, so a refusal is known before the work. The new file has the usual
// mode of a new file, or the replaced file's mode and owner.
//
// Until Commit, the target is as it was: a staged file that is discarded,
// destroyed, or whose write fails is removed. Commit does not close the
// file: a writer may go on writing to the file in its place.
class StagedFile {
 public:
  // Nothing staged: Commit and Write are not to be called.
  StagedFile() = default;
  // Throws FileError: kExists, kNotRegular, kLink, kAccess (the temporary
  // file cannot be created there; a missing directory, say).
  StagedFile(const std::string& path, const WriteOptions& options);
  ~StagedFile() { Discard(); }
  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&& other) noexcept;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // The open file, -1 once closed.
  int Descriptor() const { return closed_ ? -1 : fd_; }
  // A stdio stream on the file, made at the first call; Close and Commit
  // flush it. Write to the stream or the descriptor, not to both.
  std::FILE* Stream();
  // All of `bytes` to the descriptor. Throws FileError (kIo).
  void Write(std::string_view bytes);

  // Flushes what was written (to the disk too, with `sync`) and puts the file
  // in the target's place: over the file that was there by a rename
  // (keeping the backup first, when asked), otherwise only where no name has
  // appeared meanwhile.
  // Throws FileError (kIo: a write failed; kExists; kAccess) after removing
  // the temporary file; the target is then as it was.
  WriteResult Commit();
  // Flushes and closes the file (an unnamed one stays open until the commit
  // gives it its name); a write that failed, uncommitted, removes it. Throws
  // FileError (kIo). The destructor closes without a word.
  void Close();
  // Closes the file and removes it unless it was committed.
  void Discard();

  // As the caller named it, for messages.
  const std::string& Path() const { return path_; }
  // The file the commit replaces or creates (the end of the links).
  const std::string& Target() const { return target_; }
  // The file being written until Commit when it has a name (the fallback);
  // empty for an unnamed file, and once committed or discarded.
  const std::string& TemporaryPath() const { return temporaryShown_; }
  // The file is staged unnamed: a killed process leaves nothing of it.
  bool Unnamed() const { return unnamed_; }
  bool Committed() const { return committed_; }

 private:
  // Flushes the stream (and with `sync` the file); throws FileError (kIo).
  void Flush();
  [[noreturn]] void FailWriting(int error);
  // Really closes the descriptor (and the stream); the close's result.
  int CloseDescriptor();

  std::string path_;
  std::string target_;
  // Where the system calls reach the target: through `directory_`, the
  // directory reached part by part, so that its path is not walked again.
  std::string at_;
  FileDescriptor directory_;
  std::string temporary_;       // reached through `directory_`
  std::string temporaryShown_;  // the same as the user names it
  // The named temporary, for a signal that ends the program to remove.
  TemporaryRegistration temporaryHeld_;
  WriteOptions options_;
  bool replacing_ = false;  // a file was at the target at the creation
  struct stat replaced_ {};
  int fd_ = -1;
  std::FILE* stream_ = nullptr;
  bool unnamed_ = false;
  bool closed_ = false;  // Close was called; an unnamed file waits for Commit
  // The file being replaced, held open so that its inode cannot be another
  // file's by the commit; -1 when nothing is replaced.
  int replacedFd_ = -1;
  bool committed_ = false;
};

// Write `bytes` as the file at `path`.
WriteResult WriteFileAtomically(const std::string& path, std::string_view bytes,
                                const WriteOptions& options = {});

// Write the file with `write`, which writes its content to the stream it is
// given (an encoder streaming its output, say). A stream error, or an
// exception thrown by `write`, leaves the target as it was and removes the
// unfinished file; the exception travels on.
WriteResult WriteFileWith(const std::string& path, const std::function<void(std::FILE*)>& write,
                          const WriteOptions& options = {});

}  // namespace torveld::files
