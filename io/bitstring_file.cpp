#include "io/bitstring_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "core/errors.h"

namespace allelon::io {

namespace {

// Reading goes by pieces of this size, so memory never depends on the file.
constexpr std::size_t kReadPiece = 64 * 1024;

const char kCannotOpenInput[] = "Can't open file!";
const char kCannotOpenOutput[] = "Cannot open output file";

std::string ErrnoText(int err) { return std::generic_category().message(err); }

// Closes a descriptor on every path out of a function.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Takes `fd` in place of the one held.
  void Reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // Closes now and reports the result, which a writer must check.
  int Close() {
    const int r = ::close(fd_);
    fd_ = -1;
    return r;
  }

 private:
  int fd_;
};

std::function<int(WriteStep)>& WriteFault() {
  static std::function<int(WriteStep)> fault;
  return fault;
}

int InjectedFault(WriteStep step) {
  const auto& fault = WriteFault();
  return fault ? fault(step) : 0;
}

// Saving through a symbolic link replaces the file it points to and keeps
// the link, as writing through it in place would.
std::string ResolveLink(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return path;  // a dangling link: the link itself is replaced
  std::string resolved(real);
  std::free(real);
  return resolved;
}

// The mode a file newly created by the user would get: 0666 less the umask.
// The umask is read from /proc, because setting it to read it back would race
// with any other thread that creates a file meanwhile.
mode_t NewFileMode() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) {
      try {
        return static_cast<mode_t>(0666 & ~std::stoul(line.substr(6), nullptr, 8));
      } catch (const std::exception&) {
        break;
      }
    }
  }
  return 0644;
}

}  // namespace

LoadedRows ReadBitStringFile(const std::string& path, int32_t max_rows, int32_t len) {
  BitStringParser parser(max_rows, len);
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) throw FileError(kCannotOpenInput);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || S_ISDIR(st.st_mode)) throw FileError(kCannotOpenInput);
  std::vector<char> buffer(kReadPiece);
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw FileError(kCannotOpenInput);
    }
    if (n == 0) break;
    if (!parser.Feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)))) break;
  }
  return parser.Finish();
}

namespace {

// Writes all of `contents` to `fd` at `offset`, through the seam's `step`.
// Returns 0, or the errno it failed with.
int WriteAll(int fd, std::string_view contents, WriteStep step, off_t offset = 0) {
  std::size_t done = 0;
  while (done < contents.size()) {
    if (const int err = InjectedFault(step)) return err;
    const ssize_t n = ::pwrite(fd, contents.data() + done, contents.size() - done, offset + static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

void SyncFolderOf(const std::string& path) {
  std::string folder = std::filesystem::path(path).parent_path().string();
  if (folder.empty()) folder = ".";
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) static_cast<void>(::fsync(dir.get()));
}

// Pieces smaller than this are gathered before they are written.
constexpr std::size_t kWritePiece = 64 * 1024;

}  // namespace

struct AtomicFileWriter::State {
  std::string path, target, temp;
  Fd old{-1};
  Fd fd{-1};
  bool in_place = false;
  off_t written = 0;
  std::string buffer;
  bool failed = false;
  bool finished = false;  // written and flushed to disk
  bool done = false;

  // Every failure before the file is in place removes the temporary file, so
  // the folder and the file being replaced are left as they were.
  [[noreturn]] void Fail(int err) {
    failed = true;
    if (fd.get() >= 0) fd.Close();
    ::unlink(temp.c_str());
    throw FileError("Could not write \"" + path + "\": " + ErrnoText(err));
  }
  void Flush() {
    if (buffer.empty()) return;
    if (const int err = WriteAll(fd.get(), buffer, WriteStep::Write, written)) Fail(err);
    written += static_cast<off_t>(buffer.size());
    buffer.clear();
  }
};

AtomicFileWriter::AtomicFileWriter(const std::string& path) : s_(std::make_unique<State>()) {
  if (path.empty()) throw FileError(kCannotOpenOutput);
  State& s = *s_;
  s.path = path;
  s.target = ResolveLink(path);

  // An existing file is replaced only if the user may write to it as it
  // stands: being able to create files in its folder is not enough, or a
  // read-only file would be swapped for a new one without a word. Only a
  // regular file is replaced: a folder, a device or a pipe of that name is
  // left alone (O_NONBLOCK keeps a pipe put there meanwhile from blocking the
  // open; fstat then checks what was opened).
  struct stat st {};
  bool exists = false;
  if (::stat(s.target.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) throw FileError(kCannotOpenOutput);
    s.old.Reset(::open(s.target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (s.old.get() >= 0) {
      if (::fstat(s.old.get(), &st) != 0 || !S_ISREG(st.st_mode)) throw FileError(kCannotOpenOutput);
      exists = true;
    } else if (errno != ENOENT) {  // gone since the stat: saved as a new file
      throw FileError(kCannotOpenOutput);
    }
  }
  // A replaced file keeps its permissions; a new one gets the user's default.
  const mode_t mode = exists ? (st.st_mode & 0777) : NewFileMode();

  // The whole text goes to a temporary file in the same folder first, so a
  // failure while writing it leaves the file being replaced as it was.
  s.temp = s.target + ".tmp-XXXXXX";
  s.fd.Reset(::mkstemp(s.temp.data()));
  if (s.fd.get() < 0) throw FileError(kCannotOpenOutput);

  // Renaming puts a new file in place of the old one. That is right for a
  // file with one name that the new file can stand in for completely. It is
  // wrong for a file with other hard links (they would keep the old text),
  // and for one whose owner or group the new file cannot take on (a file of
  // another user that this one may write to: the rename would make it this
  // user's, and change who may read it). Such a file is written in place
  // instead, through the descriptor opened above: inode, links, owner and
  // group stay. The temporary file still takes the whole text first: a full
  // disk is found out before the old file is touched.
  if (exists) {
    struct stat made {};
    if (::fstat(s.fd.get(), &made) != 0) s.Fail(errno);
    if (st.st_nlink > 1) {
      s.in_place = true;
    } else if ((made.st_uid != st.st_uid || made.st_gid != st.st_gid) &&
               ::fchown(s.fd.get(), st.st_uid, st.st_gid) != 0) {
      s.in_place = true;  // only root may give a file away, or a group it is not in
    }
  }
  // In place, the temporary file is only a copy of the text and stays private.
  if (!s.in_place && ::fchmod(s.fd.get(), mode) != 0) s.Fail(errno);
}

AtomicFileWriter::~AtomicFileWriter() {
  if (s_ && !s_->done && !s_->failed) {
    s_->fd.Reset(-1);
    ::unlink(s_->temp.c_str());
  }
}

void AtomicFileWriter::Write(std::string_view piece) {
  State& s = *s_;
  if (s.failed || s.done || s.finished) throw std::logic_error("AtomicFileWriter::Write after a failure or Commit");
  if (s.buffer.size() + piece.size() < kWritePiece) {
    s.buffer += piece;
    return;
  }
  s.Flush();
  if (piece.size() < kWritePiece) {
    s.buffer += piece;
    return;
  }
  if (const int err = WriteAll(s.fd.get(), piece, WriteStep::Write, s.written)) s.Fail(err);
  s.written += static_cast<off_t>(piece.size());
}

void AtomicFileWriter::Finish() {
  State& s = *s_;
  if (s.failed || s.done) throw std::logic_error("AtomicFileWriter::Finish after a failure or Commit");
  if (s.finished) return;
  s.Flush();
  // Many file systems report a full disk only when the data reaches it.
  if (const int err = InjectedFault(WriteStep::Sync)) s.Fail(err);
  if (::fsync(s.fd.get()) != 0) s.Fail(errno);
  if (const int err = InjectedFault(WriteStep::Close)) s.Fail(err);
  // In place, the temporary file is read back by Commit.
  if (!s.in_place && s.fd.Close() != 0) s.Fail(errno);
  s.finished = true;
}

void AtomicFileWriter::Commit() {
  State& s = *s_;
  if (s.failed || s.done) throw std::logic_error("AtomicFileWriter::Commit after a failure or Commit");
  Finish();
  if (!s.in_place) {
    if (const int err = InjectedFault(WriteStep::Rename)) s.Fail(err);
    if (::rename(s.temp.c_str(), s.target.c_str()) != 0) s.Fail(errno);
    s.done = true;
    // Make the rename itself durable. The file is complete and in place
    // whatever this gives, so a failure here is not reported.
    SyncFolderOf(s.target);
    return;
  }

  // The new text goes over the old from the start, copied from the
  // temporary file, and the file is cut to its length only then: the old
  // text's blocks are reused, so less free space is needed than after
  // cutting it first. If this fails, the old file is spoiled, and the
  // temporary file, which holds the whole new text, is kept and named in the
  // message so that nothing is lost.
  s.done = true;
  const auto fail_in_place = [&](int err) {
    throw FileError("Could not write \"" + s.path + "\": " + ErrnoText(err) + "; the new text is kept in \"" + s.temp +
                    "\"");
  };
  std::string piece(kWritePiece, '\0');
  for (off_t at = 0; at < s.written;) {
    const ssize_t n = ::pread(s.fd.get(), piece.data(), piece.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail_in_place(n < 0 ? errno : EIO);
    if (const int err = WriteAll(s.old.get(), std::string_view(piece.data(), static_cast<std::size_t>(n)),
                                 WriteStep::Overwrite, at))
      fail_in_place(err);
    at += n;
  }
  if (::ftruncate(s.old.get(), s.written) != 0) fail_in_place(errno);
  if (::fsync(s.old.get()) != 0) fail_in_place(errno);
  if (s.old.Close() != 0) fail_in_place(errno);
  s.fd.Reset(-1);
  ::unlink(s.temp.c_str());
}

void WriteFileAtomically(const std::string& path, std::string_view contents) {
  AtomicFileWriter file(path);
  file.Write(contents);
  file.Commit();
}

void SetWriteFaultForTesting(std::function<int(WriteStep)> fault) { WriteFault() = std::move(fault); }

}  // namespace allelon::io
