/*
 * Checks a command's output paths before it runs, then writes all its outputs as one step. Paths
 * are compared by an Identity of device and inode, so two spellings of one file, or an output over
 * an input, are caught. SignalGuard's handler sets the shared g_stop and g_signal, which
 * OutputSet::Write polls until the streams begin. Write sorts each added item into stdout, stderr,
 * another stream or a file. It finishes every file in a temporary writer, then writes the streams,
 * then commits the files in order; any failure goes through give_up, which reports what was
 * written and what was left.
 */
#include "cli/output_set.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <iostream>
#include <set>
#include <system_error>

#include "io/bitstring_file.h"

namespace allelon::cli {

namespace {

namespace fs = std::filesystem;

// What a temporary file adds to a name (see io::AtomicFileWriter).
constexpr std::size_t kTemporarySuffix = sizeof(".tmp-XXXXXX") - 1;
// The longest name CheckOutputs allows once the temporary suffix is added: with the 11-byte
// suffix, a 244-byte name passes and a 245-byte one is refused.
constexpr std::size_t kMaxName = 255;

// Set by OnStopSignal, cleared by each SignalGuard's constructor, and read through StopRequested
// and StopSignal.
std::atomic<bool> g_stop{false};
std::atomic<int> g_signal{0};

// Stores the signal before the flag, so a reader that sees g_stop set also finds g_signal set.
extern "C" void OnStopSignal(int signal) {
  g_signal.store(signal);
  g_stop.store(true);
}

// Where a path leads: the file's device and inode when it is there, else its
// folder's and its name.
struct Identity {
  bool known = false;
  dev_t dev = 0;
  ino_t ino = 0;
  std::string name;  // empty when the file is there
  // Both sides must be known, so two paths that could not be looked up never match; an existing
  // file (empty name) never matches a missing one in the same folder.
  bool operator==(const Identity& o) const { return known && o.known && dev == o.dev && ino == o.ino && name == o.name; }
};

// A missing file falls back to its folder: for 'out.csv' that is '.', so 'out.csv' and './out.csv'
// both give the device and inode of '.' with the name 'out.csv', and they match. When the folder
// is missing too, the identity stays unknown.
Identity IdentityOf(const std::string& path) {
  Identity id;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    id = {true, st.st_dev, st.st_ino, std::string()};
    return id;
  }
  const fs::path p(path);
  const std::string folder = p.has_parent_path() ? p.parent_path().string() : std::string(".");
  if (::stat(folder.c_str(), &st) == 0) id = {true, st.st_dev, st.st_ino, p.filename().string()};
  return id;
}

// A descriptor that cannot be examined gives an unknown identity, which equals nothing.
Identity IdentityOfDescriptor(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return {};
  return {true, st.st_dev, st.st_ino, std::string()};
}

std::string Quoted(const NamedPath& p) { return p.option + " '" + p.path + "'"; }

// The system's text for an errno value, such as EPIPE.
std::string ErrnoText(int err) { return std::generic_category().message(err); }

// What failed, naming the option and the file once.
std::string Failure(const std::string& option, const std::string& path, const std::string& what) {
  // When the exception's text already names the path, it is used as it is: option '--summary',
  // path 's.csv' and 'cannot open s.csv' give '--summary: cannot open s.csv'.
  if (what.find(path) != std::string::npos) return option + ": " + what;
  return option + ": cannot write '" + path + "': " + what;
}

}  // namespace

// Returns the first fault met, going through the outputs in order; an empty path is skipped. Each
// output is compared with every earlier one kept in `seen` and with every input.
std::optional<std::string> CheckOutputs(const std::vector<NamedPath>& outputs, const std::vector<NamedPath>& inputs) {
  std::vector<std::pair<const NamedPath*, Identity>> seen;
  for (const NamedPath& o : outputs) {
    if (o.path.empty()) continue;
    struct stat st {};
    const bool there = ::stat(o.path.c_str(), &st) == 0;
    if (o.folder) {
      if (there && !S_ISDIR(st.st_mode)) return o.option + ": '" + o.path + "' is not a folder";
    } else if (there) {
      if (S_ISDIR(st.st_mode)) return o.option + ": '" + o.path + "' is a folder";
      if (S_ISSOCK(st.st_mode) || S_ISBLK(st.st_mode)) return o.option + ": '" + o.path + "' cannot be written as a file";
      // A pipe is written as a stream, which waits for a reader: one with
      // none now would hold the command up after all its runs.
      if (S_ISFIFO(st.st_mode)) {
        // Opening a pipe write-only without blocking fails when no process has it open for
        // reading, so this tests for a reader without waiting.
        const int fd = ::open(o.path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return o.option + ": '" + o.path + "' is a pipe that nothing reads";
        ::close(fd);
      }
    }
    const std::string name = fs::path(o.path).filename().string();
    // Only a file written through a temporary file is measured: one that is regular or not there
    // yet. Folders, devices and pipes skip this check.
    if (!o.folder && (!there || S_ISREG(st.st_mode)) && name.size() + kTemporarySuffix > kMaxName)
      return o.option + ": the name '" + name + "' is too long: a file is written through a temporary file whose name adds " +
             std::to_string(kTemporarySuffix) + " bytes, and a name may have " + std::to_string(kMaxName);
    const Identity id = IdentityOf(o.path);
    for (const auto& [other, other_id] : seen)
      if (id == other_id) return Quoted(*other) + " and " + Quoted(o) + " are the same file: each output needs a file of its own";
    for (const NamedPath& i : inputs)
      if (!i.path.empty() && id == IdentityOf(i.path))
        return Quoted(o) + " names an input, " + Quoted(i) + ": an output may not be written over an input";
    seen.emplace_back(&o, id);
  }
  return std::nullopt;
}

// An empty path, or one that cannot be looked up, is a file to create, not a stream. Any existing
// path that is not a regular file, or that leads where descriptor 1 or 2 leads, is a stream.
bool IsStream(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return false;
  const Identity id{true, st.st_dev, st.st_ino, std::string()};
  return !S_ISREG(st.st_mode) || id == IdentityOfDescriptor(1) || id == IdentityOfDescriptor(2);
}

std::atomic<bool>& StopRequested() { return g_stop; }
int StopSignal() { return g_signal.load(); }

namespace {
// The signals that ask the command to stop: Ctrl+C, kill and scancel, and
// the terminal closing.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
}  // namespace

// Each stop signal's earlier action, whether this guard replaced it, and SIGPIPE's earlier action;
// the destructor puts these back.
struct SignalGuard::Saved {
  struct sigaction stop[std::size(kStopSignals)] {};
  bool caught[std::size(kStopSignals)] = {};
  struct sigaction pipe {};
};

SignalGuard::SignalGuard() : saved_(std::make_unique<Saved>()) {
  // Cleared so that a stop asked for under an earlier guard does not stop this command.
  g_stop.store(false);
  g_signal.store(0);
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // The first signal asks the command to stop; a second one ends it at once.
  action.sa_flags = SA_RESETHAND;
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
    // A signal ignored when the command started (nohup, a background job of
    // a script) stays ignored.
    ::sigaction(kStopSignals[i], nullptr, &saved_->stop[i]);
    if (saved_->stop[i].sa_handler == SIG_IGN) continue;
    ::sigaction(kStopSignals[i], &action, nullptr);
    // Only signals marked here are restored; one left ignored was never changed.
    saved_->caught[i] = true;
  }
  // A reader that has gone (`| head`) makes a write fail with EPIPE, which
  // the command reports and stops on, rather than ending the process with
  // its temporary files left behind.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, &saved_->pipe);
}

SignalGuard::~SignalGuard() {
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
    if (saved_->caught[i]) ::sigaction(kStopSignals[i], &saved_->stop[i], nullptr);
  ::sigaction(SIGPIPE, &saved_->pipe, nullptr);
}

// One output. Add fills text, AddWriter fills external and finish, and AddStdout leaves path
// empty. Kind starts as File and Write may change it; done marks an output already written, for
// the closing message.
struct OutputSet::Item {
  std::string option, path, shown, text;
  bool make_folders = false;
  enum class Kind { File, Stdout, Stderr, Stream } kind = Kind::File;
  std::unique_ptr<io::AtomicFileWriter> prepared;
  io::AtomicFileWriter* external = nullptr;  // the caller's writer
  std::function<void()> finish;
  // Called only for File items, after prepared is made for those without an external writer.
  io::AtomicFileWriter* writer() const { return external != nullptr ? external : prepared.get(); }
  bool done = false;
};

OutputSet::OutputSet(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}
OutputSet::~OutputSet() = default;

void OutputSet::Add(const std::string& option, const std::string& path, std::string text, bool make_folders,
                    const std::string& shown) {
  Item item;
  item.option = option;
  item.path = path;
  item.shown = shown.empty() ? path : shown;
  item.text = std::move(text);
  item.make_folders = make_folders;
  items_.push_back(std::move(item));
}

void OutputSet::AddWriter(const std::string& option, const std::string& path, io::AtomicFileWriter& writer,
                          std::function<void()> finish) {
  Item item;
  item.option = option;
  item.path = path;
  item.shown = path;
  item.external = &writer;
  item.finish = std::move(finish);
  items_.push_back(std::move(item));
}

void OutputSet::AddStdout(std::string text) {
  Item item;
  item.option = "stdout";
  item.text = std::move(text);
  item.kind = Item::Kind::Stdout;
  items_.push_back(std::move(item));
}

// Files are committed only after every file is finished in its temporary and every stream is
// written, so a failure before the commits leaves each file as it was.
bool OutputSet::Write() {
  // The outputs as the message names them: an option once, with its path.
  auto named = [&](auto&& which) {
    std::string list;
    std::set<std::string> options;
    for (const Item& item : items_) {
      // Skips pathless items (stdout text), items the filter rejects, and an option already
      // listed, so several items from one option appear once.
      if (item.path.empty() || !which(item) || !options.insert(item.option).second) continue;
      list += (list.empty() ? "" : ", ") + item.option + " '" + item.shown + "'";
    }
    return list;
  };
  std::vector<fs::path> made;  // folders made here, outermost first
  auto give_up = [&](const std::string& what) {
    // Only writers made here are dropped; an external writer stays with its caller.
    for (Item& item : items_) item.prepared.reset();  // no temporary file left
    std::error_code ec;
    // Innermost first, so each folder is empty by the time its parent is tried; fs::remove with an
    // error code leaves a non-empty folder in place and reports nothing.
    for (auto it = made.rbegin(); it != made.rend(); ++it) fs::remove(*it, ec);  // only if empty
    err_ << "allelon-batch: " << what << '\n';
    const std::string kept = named([](const Item& i) { return !i.done; });
    const std::string written = named([](const Item& i) { return i.done; });
    if (!written.empty()) err_ << "allelon-batch: written: " << written << '\n';
    if (!kept.empty()) err_ << "allelon-batch: left as they were: " << kept << '\n';
    return false;
  };
  auto stopped = [&] {
    return give_up("stopped by signal " + std::to_string(StopSignal()) + " before the outputs were written");
  };

  // What each output is: this process's stdout or stderr, another stream, or
  // a file to replace.
  const Identity out_id = IdentityOfDescriptor(1), err_id = IdentityOfDescriptor(2);
  // Identities are matched with descriptors 1 and 2 only when out_ and err_ are the process's own
  // streams; otherwise such a path is classed by its type alone.
  const bool real_out = &out_ == &std::cout, real_err = &err_ == &std::cerr;
  for (Item& item : items_) {
    struct stat st {};
    // External writers and paths not there yet stay Files; pathless stdout text is already Stdout.
    if (item.external != nullptr || item.path.empty() || ::stat(item.path.c_str(), &st) != 0) continue;
    const Identity id{true, st.st_dev, st.st_ino, std::string()};
    if (real_out && id == out_id) {
      item.kind = Item::Kind::Stdout;
    } else if (real_err && id == err_id) {
      item.kind = Item::Kind::Stderr;
    } else if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) {
      item.kind = Item::Kind::Stream;
    }
  }

  // Every file's whole text in a temporary file of its own.
  for (Item& item : items_) {
    if (item.kind != Item::Kind::File) continue;
    // A stop is honoured before each file, while nothing has reached a stream or been committed.
    if (StopRequested().load()) return stopped();
    try {
      if (item.make_folders) {
        std::vector<fs::path> missing;
        // Walks up to the first ancestor that exists, collecting the missing ones outermost first:
        // for 'a/b/c.csv' with only 'a' there, missing is ['a/b']; with neither there, it is ['a',
        // 'a/b'].
        for (fs::path p = fs::path(item.path).parent_path(); !p.empty(); p = p.parent_path()) {
          std::error_code ec;
          // symlink_status counts a link as there even when it leads nowhere.
          if (fs::exists(fs::symlink_status(p, ec))) break;
          missing.insert(missing.begin(), p);
          // The root is its own parent; this ends the walk there.
          if (p == p.parent_path()) break;
        }
        std::error_code ec;
        // Making the innermost missing folder makes all the others with it.
        if (!missing.empty()) fs::create_directories(missing.back(), ec);
        if (ec) throw std::runtime_error("cannot create the folder '" + missing.back().string() + "': " + ec.message());
        // Recorded for give_up to remove if the set is not written.
        made.insert(made.end(), missing.begin(), missing.end());
      }
      if (item.external != nullptr) {
        // The caller's last words go in before its writer is finished with the rest.
        if (item.finish) item.finish();
      } else {
        item.prepared = std::make_unique<io::AtomicFileWriter>(item.path);
        item.prepared->Write(item.text);
      }
      item.writer()->Finish();
    } catch (const std::exception& e) {
      return give_up(Failure(item.option, item.path, e.what()));
    }
  }
  // The last stop check: past here streams are written, which cannot be taken back, so a later
  // signal no longer stops Write.
  if (StopRequested().load()) return stopped();

  // The streams, which cannot be taken back.
  for (Item& item : items_) {
    if (item.kind == Item::Kind::File) continue;
    bool ok = false;
    // Cleared so that only an errno set by this write is reported.
    errno = 0;
    if (item.kind == Item::Kind::Stream) {
      // A device or pipe is opened for appending and is never truncated.
      std::ofstream stream(item.path, std::ios::binary | std::ios::app);
      ok = static_cast<bool>(stream << item.text) && static_cast<bool>(stream.flush());
    } else {
      std::ostream& stream = item.kind == Item::Kind::Stdout ? out_ : err_;
      ok = static_cast<bool>(stream << item.text) && static_cast<bool>(stream.flush());
    }
    if (!ok) {
      const int e = errno;
      // With no errno, the message gives no reason.
      const std::string why = e != 0 ? ": " + ErrnoText(e) : std::string();
      // An item with no path is AddStdout's text.
      return give_up(item.path.empty() ? "cannot write to stdout" + why
                                       : item.option + ": cannot write '" + item.path + "'" + why);
    }
    item.done = true;
  }

  // Each file in place.
  for (Item& item : items_) {
    // Commits run one by one; if one fails, those before it stay in place and are listed as
    // written.
    if (item.kind != Item::Kind::File) continue;
    try {
      item.writer()->Commit();
      item.done = true;
    } catch (const std::exception& e) {
      return give_up(Failure(item.option, item.path, e.what()));
    }
  }
  return true;
}

// An explicit failure code wins over the flush's errno, which is cleared first so that an old
// value is not reported.
bool CheckedFlush(std::ostream& stream, const std::string& what, std::ostream& err, int failure) {
  errno = 0;
  if (stream.flush()) return true;
  const int e = failure != 0 ? failure : errno;
  err << "allelon-batch: cannot write " << what << (e != 0 ? ": " + ErrnoText(e) : std::string())
      << "; the output is incomplete\n";
  return false;
}

std::string Unwritable(const std::string& path) {
  if (path.empty()) return "an empty file name";
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return "it is a folder";
  const std::size_t slash = path.find_last_of('/');
  // The folder is the text before the last slash: 'out.csv' gives '.', '/out.csv' gives '/', and
  // 'a/b/c.csv' gives 'a/b'.
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  if (::access(folder.c_str(), F_OK) != 0) return "its folder '" + folder + "' does not exist";
  // Making an entry in a folder needs both write and search permission on it.
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return "its folder '" + folder + "' cannot be written";
  // A file not there yet passes here; one that is there must itself be writable.
  if (::access(path.c_str(), F_OK) == 0 && ::access(path.c_str(), W_OK) != 0) return "it cannot be written";
  return std::string();
}

}  // namespace allelon::cli
