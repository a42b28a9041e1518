// The outputs of one command of the batch runner, written together: every
// output is checked before anything runs, every file's text goes to a
// temporary file first, and only when all of them hold their whole text are
// they put in place, one after another. An output that names this process's
// stdout or stderr (/dev/stdout, or a file that is also where stdout goes) is
// written into that stream, never renamed over; a device or a pipe is
// written as a stream. A signal (SIGINT, SIGTERM, SIGHUP) caught meanwhile
// stops the command with every temporary file removed.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace allelon::io {
class AtomicFileWriter;
}

namespace allelon::cli {

// A file given on the command line, and the option that gave it.
struct NamedPath {
  std::string option;  // e.g. "--summary"
  std::string path;
  bool folder = false;  // a folder to write into (--ioh)
};

// Checks the outputs a command will write, against each other and against
// its inputs, before anything runs. Returns the usage fault (exit status 2)
// to report, or nothing: an output that is a folder (or, for a folder output,
// a file that is not a folder), a name too long for its temporary file, a
// socket or block device, a pipe that nothing reads, and two outputs or an output and an input that are
// the same file, compared by device and inode (for a file not there yet, by
// its folder's device and inode and its name).
std::optional<std::string> CheckOutputs(const std::vector<NamedPath>& outputs, const std::vector<NamedPath>& inputs);

// Whether `path` names a stream rather than a file to replace: this
// process's stdout or stderr, a device or a pipe.
bool IsStream(const std::string& path);

// Why an output cannot be written at `path` now ("it is a folder", "its
// folder '…' does not exist", "its folder '…' cannot be written", …), or ""
// when it can.
std::string Unwritable(const std::string& path);

// A signal that asks the command to stop: set by SIGINT, SIGTERM or SIGHUP
// while a SignalGuard lives (the first one; a second one ends the process at
// once).
std::atomic<bool>& StopRequested();
int StopSignal();  // the signal that asked, or 0

// Catches SIGINT, SIGTERM and SIGHUP while it lives (each one not ignored
// when it began), ignores SIGPIPE so that a write to a reader that has gone
// fails with EPIPE, and puts back the handlers that were there before.
class SignalGuard {
 public:
  SignalGuard();
  ~SignalGuard();
  SignalGuard(const SignalGuard&) = delete;
  SignalGuard& operator=(const SignalGuard&) = delete;

 private:
  struct Saved;
  std::unique_ptr<Saved> saved_;
};

// The files of one command. Add each output's text; Write then puts them all
// in place, or none where it can. `out` and `err` are the command's stdout and
// stderr, which an output naming them is written into.
class OutputSet {
 public:
  OutputSet(std::ostream& out, std::ostream& err);
  ~OutputSet();
  // A file `path` given by `option`, with the text it gets. Folders above it
  // that are missing are made (and removed again if the set is not written).
  // Messages name the output as `shown` (the path, when empty).
  void Add(const std::string& option, const std::string& path, std::string text, bool make_folders = false,
           const std::string& shown = std::string());
  // A file already being written through `writer` (which the caller keeps:
  // dropped without Commit, it leaves no temporary file); `finish` adds its
  // last words before it is finished with the others.
  void AddWriter(const std::string& option, const std::string& path, io::AtomicFileWriter& writer,
                 std::function<void()> finish);
  // Text for the command's stdout, written with the streams: before any file
  // is put in place, so that a stdout that cannot take it leaves every file
  // as it was.
  void AddStdout(std::string text);
  // Writes every file: all texts to temporary files first, then the streams,
  // then each file put in place. Returns true, or false after writing the
  // message to `err`: what failed, and which outputs were left as they were.
  bool Write();

 private:
  struct Item;
  std::ostream& out_;
  std::ostream& err_;
  std::vector<Item> items_;
};

// Whether `stream` took everything written to it, flushed now: false after
// a failed write. Writes the message naming `what` to `err` when it fails,
// with the reason of `failure` (the errno of an earlier failed write; when
// 0, that of the flush).
bool CheckedFlush(std::ostream& stream, const std::string& what, std::ostream& err, int failure = 0);

}  // namespace allelon::cli
