/*
 * Writes a text to a temporary file beside the target and then puts it in place. The constructor
 * checks the target, creates the temporary file with mkstemp, and chooses between renaming it over
 * the target or copying it over the old file in place. Write gathers small pieces in a buffer and
 * writes them with pwrite at offset size_. Commit flushes, syncs, and then renames or copies. Fail
 * and the destructor remove the temporary file unless committed_ is set.
 */
#include "io/streamed_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "core/errors.h"

namespace allelon::io {

namespace {

const char kCannotOpenOutput[] = "Cannot open output file";
// 1 MiB: a piece of at least this size skips the buffer.
constexpr std::size_t kBufferBytes = 1 << 20;

std::string ErrnoText(int err) { return std::generic_category().message(err); }

// Writing through a symbolic link replaces the file it points to.
std::string ResolveLink(const std::string& path) {
  struct stat st {};
  // lstat looks at the link itself; anything that is not a link keeps its path.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char* real = ::realpath(path.c_str(), nullptr);
  // For a dangling link, realpath fails and the rename replaces the link itself.
  if (real == nullptr) return path;
  std::string resolved(real);
  std::free(real);
  return resolved;
}

// 0666 less the umask, read from /proc so as not to race other threads.
mode_t NewFileMode() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) {
      try {
        // The Umask field is octal: for example, a umask of 0022 gives 0666 & ~022 = 0644.
        return static_cast<mode_t>(0666 & ~std::stoul(line.substr(6), nullptr, 8));
      } catch (const std::exception&) {
        break;
      }
    }
  }
  return 0644;
}

// Writes all of `data` at `offset`; 0 or the errno it failed with.
int WriteAt(int fd, const char* data, std::size_t size, off_t offset) {
  std::size_t done = 0;
  while (done < size) {
    // The explicit offset means the file position never matters; a short write loops for the rest.
    const ssize_t n = ::pwrite(fd, data + done, size - done, offset + static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A zero return would repeat forever, so it is taken as EIO.
    if (n == 0) return EIO;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace

StreamedFile::StreamedFile(const std::string& path) : path_(path) {
  if (path.empty()) throw FileError(kCannotOpenOutput);
  target_ = ResolveLink(path);
  struct stat st {};
  bool exists = false;
  if (::stat(target_.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) throw FileError(kCannotOpenOutput);
    // O_NONBLOCK keeps a pipe put there since the stat from blocking the open; fstat then checks
    // what was opened.
    old_fd_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (old_fd_ >= 0) {
      if (::fstat(old_fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(old_fd_);
        old_fd_ = -1;
        throw FileError(kCannotOpenOutput);
      }
      exists = true;
    } else if (errno != ENOENT) {
      throw FileError(kCannotOpenOutput);
    }
  }
  mode_ = exists ? (st.st_mode & 0777) : NewFileMode();
  temp_ = target_ + ".tmp-XXXXXX";
  // mkstemp fills in the XXXXXX of temp_ itself; being in the target's folder keeps the rename
  // within one file system.
  fd_ = ::mkstemp(temp_.data());
  if (fd_ < 0) {
    if (old_fd_ >= 0) ::close(old_fd_);
    old_fd_ = -1;
    throw FileError(kCannotOpenOutput);
  }
  // As WriteFileAtomically: a file with other links, or one whose owner
  // and group the new file cannot take, is written over in place.
  if (exists) {
    struct stat made {};
    if (::fstat(fd_, &made) != 0) Fail(errno);
    if (st.st_nlink > 1) {
      in_place_ = true;
    } else if ((made.st_uid != st.st_uid || made.st_gid != st.st_gid) && ::fchown(fd_, st.st_uid, st.st_gid) != 0) {
      in_place_ = true;
    }
  }
  // In place, the temporary file keeps mkstemp's private mode.
  if (!in_place_ && ::fchmod(fd_, static_cast<mode_t>(mode_)) != 0) Fail(errno);
  // A rename does not need the old descriptor.
  if (!in_place_ && old_fd_ >= 0) {
    ::close(old_fd_);
    old_fd_ = -1;
  }
  buffer_.reserve(kBufferBytes);
}

StreamedFile::~StreamedFile() {
  if (fd_ >= 0) ::close(fd_);
  if (old_fd_ >= 0) ::close(old_fd_);
  if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
}

void StreamedFile::Fail(int err) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  ::unlink(temp_.c_str());
  // Clearing temp_ stops the destructor from unlinking it a second time.
  temp_.clear();
  throw FileError("Could not write \"" + path_ + "\": " + ErrnoText(err));
}

void StreamedFile::Flush() {
  if (buffer_.empty()) return;
  if (fd_ < 0) Fail(EBADF);
  // size_ counts the bytes already written, so it is also where the next ones go.
  if (const int err = WriteAt(fd_, buffer_.data(), buffer_.size(), static_cast<off_t>(size_))) Fail(err);
  size_ += static_cast<long long>(buffer_.size());
  buffer_.clear();
}

void StreamedFile::Write(std::string_view text) {
  // For example, 900 KiB buffered plus 200 KiB would pass 1 MiB, so the buffer is written first
  // and the 200 KiB is then buffered.
  if (buffer_.size() + text.size() > kBufferBytes) Flush();
  if (text.size() >= kBufferBytes) {
    if (fd_ < 0) Fail(EBADF);
    if (const int err = WriteAt(fd_, text.data(), text.size(), static_cast<off_t>(size_))) Fail(err);
    size_ += static_cast<long long>(text.size());
    return;
  }
  buffer_.append(text);
}

void StreamedFile::Commit() {
  Flush();
  if (fd_ < 0) Fail(EBADF);
  // The data reaches the disk before any name points to it.
  if (::fsync(fd_) != 0) Fail(errno);
  if (!in_place_) {
    if (::close(fd_) != 0) {
      // fd_ is cleared first so that Fail does not close the descriptor again.
      fd_ = -1;
      Fail(errno);
    }
    fd_ = -1;
    if (::rename(temp_.c_str(), target_.c_str()) != 0) Fail(errno);
    committed_ = true;
    std::string folder = std::filesystem::path(target_).parent_path().string();
    if (folder.empty()) folder = ".";
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      // The file is already in place, so a failure to sync the folder is ignored.
      static_cast<void>(::fsync(dir));
      ::close(dir);
    }
    return;
  }
  // In place: the old file takes the text from the temporary file; if that
  // fails the temporary file, holding the whole text, is kept and named.
  const auto fail_in_place = [&](int err) {
    // Setting this keeps the destructor from removing the only full copy of the new text.
    committed_ = true;  // keeps the temporary file
    throw FileError("Could not write \"" + path_ + "\": " + ErrnoText(err) + "; the new text is kept in \"" + temp_ +
                    "\"");
  };
  std::vector<char> piece(kBufferBytes);
  long long done = 0;
  while (done < size_) {
    const ssize_t n = ::pread(fd_, piece.data(), piece.size(), static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    // A zero return before size_ is reached means the temporary file is shorter than written,
    // taken as EIO.
    if (n <= 0) fail_in_place(n < 0 ? errno : EIO);
    if (const int err = WriteAt(old_fd_, piece.data(), static_cast<std::size_t>(n), static_cast<off_t>(done)))
      fail_in_place(err);
    done += n;
  }
  // Cutting only after the copy reuses the old blocks: an old text of 10 KB with a new one of 4 KB
  // is overwritten for 4 KB and then cut to 4 KB.
  if (::ftruncate(old_fd_, static_cast<off_t>(size_)) != 0) fail_in_place(errno);
  if (::fsync(old_fd_) != 0) fail_in_place(errno);
  const int closed = ::close(old_fd_);
  old_fd_ = -1;
  if (closed != 0) fail_in_place(errno);
  committed_ = true;
  ::close(fd_);
  fd_ = -1;
  ::unlink(temp_.c_str());
}

}  // namespace allelon::io
