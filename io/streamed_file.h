// A file written piece by piece that appears whole or not at all: the text
// goes to a temporary file beside it as it comes, with memory bounded by
// one buffer however long the text grows, and takes the file's place only
// on Commit. The checks and the replacement follow WriteFileAtomically
// (io/bitstring_file.h): a folder, device or read-only file is refused
// before anything is written, an existing file keeps its permissions, and
// one with other hard links or another owner is written over in place
// once the whole text is safe in the temporary file.
#pragma once

#include <string>
#include <string_view>

namespace allelon::io {

class StreamedFile {
 public:
  // Checks `path` and creates the temporary file. Raises
  // FileError("Cannot open output file") when it cannot be written there.
  explicit StreamedFile(const std::string& path);
  // Without Commit, the temporary file goes and `path` stays as it was.
  ~StreamedFile();
  StreamedFile(const StreamedFile&) = delete;
  StreamedFile& operator=(const StreamedFile&) = delete;

  // Appends `text`. Raises FileError naming the file and the cause when the
  // temporary file cannot take it (the temporary file is removed then).
  void Write(std::string_view text);
  // Puts the whole text in place of `path`. Raises FileError as Write does.
  void Commit();

 private:
  void Flush();
  [[noreturn]] void Fail(int err);

  std::string path_, target_, temp_;
  std::string buffer_;
  int fd_ = -1, old_fd_ = -1;
  bool in_place_ = false, committed_ = false;
  unsigned mode_ = 0644;
  long long size_ = 0;
};

}  // namespace allelon::io
