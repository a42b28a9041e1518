// Save and the file's owner: a file the user may not write is refused before
// anything is written, whatever the folder allows; a file that is replaced
// keeps its permissions; a file with other hard links, or one of another
// user, is written in place, so its inode, links and owner stay. Checked
// through Simulator::SaveTo and through the allelon-batch program. Root may
// write anything, so under root the saves and checks run in a child process
// that has become user and group 65534.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "core/errors.h"
#include "io/bitstring_file.h"
#include "test_support.h"

extern char** environ;

namespace allelon {
namespace {

namespace fs = std::filesystem;
using testing::FolderNames;
using testing::ReadAll;
using testing::RunHarness;
using testing::WriteAll;

constexpr uid_t kUser = 65534;  // "nobody", who owns nothing here
const std::string kOldText = "11111111\r\n00000000\r\n";

struct FileState {
  bool exists = false;
  std::string text;
  ino_t ino = 0;
  nlink_t nlink = 0;
  uid_t uid = 0;
  mode_t mode = 0;
};

FileState StateOf(const fs::path& file) {
  FileState s;
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return s;
  s.exists = true;
  s.text = ReadAll(file);
  s.ino = st.st_ino;
  s.nlink = st.st_nlink;
  s.uid = st.st_uid;
  s.mode = st.st_mode & 07777;
  return s;
}

mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Runs `checks` as a user who may write only what the modes allow: directly
// when this process is not root, else in a forked child that has dropped to
// user and group 65534. The child's failures are printed as it finds them;
// its exit status tells this process whether there were any.
void AsPlainUser(const std::function<void()>& checks) {
  if (::geteuid() != 0) {
    checks();
    return;
  }
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0) << std::strerror(errno);
  if (pid == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(kUser, kUser, kUser) != 0 ||
        ::setresuid(kUser, kUser, kUser) != 0) {
      std::fprintf(stderr, "cannot become user %u: %s\n", static_cast<unsigned>(kUser), std::strerror(errno));
      std::fflush(nullptr);
      ::_exit(3);
    }
    try {
      checks();
    } catch (const std::exception& e) {
      ADD_FAILURE() << "unexpected exception: " << e.what();
    }
    std::fflush(nullptr);
    ::_exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "the child as user " << kUser << " was killed";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the checks made as user " << kUser << " failed (see above)";
}

// Whether user 65534 can reach `path`: every folder above it lets others through.
bool OthersCanReach(const fs::path& path) {
  for (fs::path p = fs::absolute(path).parent_path();; p = p.parent_path()) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) return false;
    if (p == p.parent_path()) return true;
  }
}

// The batch runner as user 65534 can start it: the build's own where others
// can reach it, else a copy in a folder of its own under the system's
// temporary folder (a checkout may sit under a folder only its owner can
// enter, such as root's home or one made by mktemp -d). Empty, with `why`,
// when neither can be had. The copy is removed when the tests end.
std::string BatchForPlainUser(std::string& why) {
  static std::string why_not;
  static const std::string path = []() -> std::string {
    if (OthersCanReach(ALLELON_BATCH_EXE)) return ALLELON_BATCH_EXE;
    std::string folder = (fs::temp_directory_path() / "allelon-batch-copy-XXXXXX").string();
    std::error_code ec;
    if (::mkdtemp(folder.data()) == nullptr || ::chmod(folder.c_str(), 0755) != 0 || !OthersCanReach(folder + "/x")) {
      why_not = "the build folder and the system's temporary folder are both out of reach of user 65534";
      return std::string();
    }
    const fs::path copy = fs::path(folder) / "allelon-batch";
    fs::copy_file(ALLELON_BATCH_EXE, copy, ec);
    if (ec || ::chmod(copy.c_str(), 0755) != 0) {
      why_not = "cannot copy allelon-batch to " + folder + ": " + ec.message();
      return std::string();
    }
    static const std::string to_remove = folder;
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(to_remove, ignored);
    });
    return copy.string();
  }();
  why = why_not;
  return path;
}

// The real allelon-batch: its exit status and what it wrote to stderr.
struct ProgramResult {
  int code = -1;
  std::string err;
};

ProgramResult RunBatchProgram(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> all = {program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);

  ProgramResult r;
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return r;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  if (spawned == 0) {
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0) r.err.append(buffer, static_cast<std::size_t>(n));
    int status = 0;
    if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.code = WEXITSTATUS(status);
  } else {
    r.err = std::string("cannot start allelon-batch: ") + std::strerror(spawned);
  }
  ::close(pipe_fds[0]);
  return r;
}

struct AccessCase {
  const char* name;
  SearchMethod method;
  const char* file;                                   // relative to the case's folder
  std::function<void(const fs::path& file)> prepare;  // as the test process's user
  bool others_file = false;  // the file stays root's while the folder is the saving user's
  bool refused = false;
  bool same_inode = false;  // written in place: inode, link count and owner stay
};

void PrintTo(const AccessCase& c, std::ostream* os) { *os << c.name; }

class SaveAccessTest : public testing::ScratchFolderTest, public ::testing::WithParamInterface<AccessCase> {
 protected:
  SaveAccessTest() : ScratchFolderTest("allelon-access") {}
  void TearDown() override {
    // A locked folder is opened again so that a user who is not root can remove it.
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(dir_, ec))
      if (entry.is_directory(ec)) fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    ScratchFolderTest::TearDown();
  }
};

// The file is saved once through the library and once by allelon-batch, each
// in a folder of its own prepared the same way.
TEST_P(SaveAccessTest, RefusesOrReplacesAsTheFileAllows) {
  const AccessCase& c = GetParam();
  const bool root = ::geteuid() == 0;
  if (c.others_file && !root) GTEST_SKIP() << "only root can make a file of another user here";

  const std::vector<std::string> ways = {"library", "batch"};
  for (const std::string& way : ways) {
    const fs::path file = dir_ / way / c.file;
    fs::create_directories(file.parent_path());
    if (c.prepare) c.prepare(file);
  }
  if (root) {
    // Everything is the saving user's, but for a file that is meant to be someone else's.
    ASSERT_EQ(::chown(dir_.c_str(), kUser, kUser), 0);
    for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
      if (c.others_file && entry.path().filename() == fs::path(c.file).filename()) continue;
      ASSERT_EQ(::lchown(entry.path().c_str(), kUser, kUser), 0) << entry.path();
    }
  }
  const mode_t new_file_mode = NewFileMode();
  // Found before the child drops to user 65534, which may not reach the build.
  std::string batch = ALLELON_BATCH_EXE;
  if (root) {
    std::string why;
    batch = BatchForPlainUser(why);
    if (batch.empty()) GTEST_SKIP() << "allelon-batch cannot be run as user 65534: " << why;
  }

  AsPlainUser([&] {
    for (const std::string& way : ways) {
      SCOPED_TRACE(way);
      const fs::path file = dir_ / way / c.file;
      const FileState before = StateOf(file);
      std::set<std::string> names = FolderNames(file.parent_path());

      std::string want;  // the saved text, where the library saves it
      if (way == "library") {
        RunHarness h;
        h.panel.method = c.method;
        h.run.Draw(h.panel);
        if (c.method == SearchMethod::GA) {
          for (int i = 0; i < 30; ++i) want += h.Row(i) + "\r\n";
        } else {
          want = h.Row(h.state().climber) + "\r\n";
        }
        try {
          h.run.SaveTo(file.string(), h.panel.coding, h.panel.method);
          EXPECT_FALSE(c.refused) << "saved";
        } catch (const FileError& e) {
          EXPECT_TRUE(c.refused) << e.what();
          EXPECT_STREQ(e.what(), "Cannot open output file");
        }
      } else {
        const ProgramResult r = RunBatchProgram(batch, {"--seed", "3", "--generations", "2", "--evals", "40", "--method",
                                                 c.method == SearchMethod::GA ? "ga" : "sahc", "--save",
                                                 file.string()});
        EXPECT_EQ(r.code, c.refused ? 1 : 0) << r.err;
        EXPECT_EQ(r.err.find("Cannot open output file") != std::string::npos, c.refused) << r.err;
      }

      const FileState after = StateOf(file);
      if (c.refused) {
        EXPECT_EQ(after.text, before.text);
        EXPECT_EQ(after.ino, before.ino);
        EXPECT_EQ(after.mode, before.mode);
        EXPECT_EQ(FolderNames(file.parent_path()), names) << "nothing else is written";
        continue;
      }
      ASSERT_TRUE(after.exists);
      if (!want.empty()) {
        EXPECT_EQ(after.text, want);
      } else {
        EXPECT_EQ(after.text.size(), c.method == SearchMethod::GA ? 300u : 10u);
        EXPECT_NE(after.text, kOldText);
      }
      EXPECT_EQ(after.mode, before.exists ? before.mode : new_file_mode) << std::oct << after.mode;
      if (c.same_inode) {
        EXPECT_EQ(after.ino, before.ino);
        EXPECT_EQ(after.nlink, before.nlink);
        EXPECT_EQ(after.uid, before.uid);
      }
      names.insert(file.filename().string());
      EXPECT_EQ(FolderNames(file.parent_path()), names) << "no temporary file is left";
      // Every name of the file shows the new text.
      for (const auto& entry : fs::directory_iterator(file.parent_path())) {
        if (entry.is_regular_file() && StateOf(entry.path()).ino == after.ino) {
          EXPECT_EQ(ReadAll(entry.path()), after.text) << entry.path();
        }
      }
    }
  });
}

void OldFile(const fs::path& file, fs::perms perms) {
  WriteAll(file, kOldText);
  fs::permissions(file, perms);
}

constexpr fs::perms kReadOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;  // 444
constexpr fs::perms kOwnerWrites = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;  // 640

INSTANTIATE_TEST_SUITE_P(
    Files, SaveAccessTest,
    ::testing::Values(
        AccessCase{"WritableFileOfTheGa", SearchMethod::GA, "GA_DATA.txt",
                   [](const fs::path& f) { OldFile(f, kOwnerWrites); }},
        AccessCase{"WritableFileOfAClimber", SearchMethod::SAHC, "HC_DATA.txt",
                   [](const fs::path& f) { OldFile(f, kOwnerWrites); }},
        AccessCase{"MissingFile", SearchMethod::GA, "GA_DATA.txt", nullptr},
        AccessCase{"ReadOnlyFileOfTheGa", SearchMethod::GA, "GA_DATA.txt",
                   [](const fs::path& f) { OldFile(f, kReadOnly); }, false, true},
        AccessCase{"ReadOnlyFileOfAClimber", SearchMethod::SAHC, "HC_DATA.txt",
                   [](const fs::path& f) { OldFile(f, kReadOnly); }, false, true},
        AccessCase{"ReadOnlyFileInAReadOnlyFolder", SearchMethod::GA, "locked/GA_DATA.txt",
                   [](const fs::path& f) {
                     OldFile(f, kReadOnly);
                     fs::permissions(f.parent_path(), fs::perms::owner_read | fs::perms::owner_exec |
                                                          fs::perms::group_read | fs::perms::group_exec |
                                                          fs::perms::others_read | fs::perms::others_exec);
                   },
                   false, true},
        AccessCase{"HardLinkedFile", SearchMethod::GA, "GA_DATA.txt",
                   [](const fs::path& f) {
                     OldFile(f, kOwnerWrites);
                     fs::create_hard_link(f, f.parent_path() / "other-name.txt");
                   },
                   false, false, true},
        AccessCase{"WritableFileOfAnotherUser", SearchMethod::SAHC, "HC_DATA.txt",
                   [](const fs::path& f) { OldFile(f, fs::perms::all & ~fs::perms::owner_exec & ~fs::perms::group_exec &
                                                          ~fs::perms::others_exec); },  // 666
                   true, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// In place, the whole text goes to the temporary file first: a failure there
// leaves the old file as it was; a failure while writing over the old file
// keeps the temporary file, with all of the new text, and names it.
class InPlaceFailureTest : public testing::ScratchFolderTest {
 protected:
  InPlaceFailureTest() : ScratchFolderTest("allelon-in-place") {}
  void TearDown() override {
    io::SetWriteFaultForTesting(nullptr);
    ScratchFolderTest::TearDown();
  }
};

TEST_F(InPlaceFailureTest, LosesNeitherTheOldTextNorTheNew) {
  const fs::path file = dir_ / "GA_DATA.txt";
  WriteAll(file, kOldText);
  fs::create_hard_link(file, dir_ / "other-name.txt");
  const std::string new_text = "0101\r\n";

  io::SetWriteFaultForTesting([](io::WriteStep step) { return step == io::WriteStep::Write ? ENOSPC : 0; });
  try {
    io::WriteFileAtomically(file.string(), new_text);
    ADD_FAILURE() << "saved";
  } catch (const FileError& e) {
    EXPECT_EQ(std::string(e.what()), "Could not write \"" + file.string() + "\": No space left on device");
  }
  EXPECT_EQ(ReadAll(file), kOldText);
  EXPECT_EQ(FolderNames(dir_), (std::set<std::string>{"GA_DATA.txt", "other-name.txt"}));

  io::SetWriteFaultForTesting([](io::WriteStep step) { return step == io::WriteStep::Overwrite ? EIO : 0; });
  try {
    io::WriteFileAtomically(file.string(), new_text);
    ADD_FAILURE() << "saved";
  } catch (const FileError& e) {
    const std::string message = e.what();
    const std::string start =
        "Could not write \"" + file.string() + "\": Input/output error; the new text is kept in \"";
    ASSERT_EQ(message.rfind(start, 0), 0u) << message;
    const fs::path kept = message.substr(start.size(), message.size() - start.size() - 1);
    EXPECT_EQ(kept.parent_path(), dir_);
    EXPECT_EQ(ReadAll(kept), new_text);
  }
  EXPECT_EQ(FolderNames(dir_).size(), 3u) << "the two names of the file, and the kept text";
}

}  // namespace
}  // namespace allelon
