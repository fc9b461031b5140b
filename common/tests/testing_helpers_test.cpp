// The shared test helpers: temporary folders go with everything in them and
// nothing outside them; process limits hold for their scope only.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

#include "common/testing/files.h"
#include "common/testing/resource_limit.h"
#include "common/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using q2::testing::FileSizeLimit;
using q2::testing::ResourceLimit;
using q2::testing::TempDir;

TEST(TempDir, FreshFolderGoesWithAllItHoldsButNotWhatLinksPointTo) {
  TempDir outside("q2-outside");
  std::ofstream(outside / "kept") << "kept";
  fs::permissions(outside.path(), fs::perms::owner_read | fs::perms::owner_exec);
  fs::path path;
  {
    TempDir a("q2-temp-dir"), b("q2-temp-dir");
    path = a.path();
    EXPECT_NE(a.path(), b.path());
    EXPECT_TRUE(fs::is_directory(a.path()));
    EXPECT_EQ(path.filename().string().rfind("q2-temp-dir-", 0), 0u) << path;
    fs::create_directories(a / "x" / "y");
    std::ofstream(a / "x" / "y" / "file") << "data";
    fs::create_directory_symlink(outside.path(), a / "x" / "link");
  }
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(q2::testing::read_file(outside / "kept"), "kept");
  EXPECT_EQ(fs::status(outside.path()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_exec);
}

TEST(TempDir, AMovedFolderHasOneOwner) {
  TempDir a("q2-temp-dir");
  const fs::path path = a.path();
  {
    TempDir b(std::move(a));
    EXPECT_TRUE(a.path().empty());
    EXPECT_EQ(b.path(), path);
  }
  EXPECT_FALSE(fs::exists(path));
}

// Folders a test made unreadable or unsearchable do not keep a user other
// than root from removing the folder. As root, the check runs in a child
// process that has given root up.
TEST(TempDir, FoldersWithoutRightsAreRemovedToo) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    constexpr uid_t kNobody = 65534;
    if (::geteuid() == 0 &&
        (::setresgid(kNobody, kNobody, kNobody) != 0 || ::setresuid(kNobody, kNobody, kNobody) != 0))
      std::_Exit(77);
    ::unsetenv("TMPDIR");  // /tmp: open to every user
    fs::path path;
    try {
      TempDir dir("q2-temp-dir");
      path = dir.path();
      fs::create_directories(dir / "locked" / "inner");
      std::ofstream(dir / "locked" / "inner" / "file") << "data";
      fs::create_directories(dir / "read-only" / "inner");
      ::chmod((dir / "read-only").c_str(), 0500);
      ::chmod((dir / "locked" / "inner").c_str(), 0);
      ::chmod((dir / "locked").c_str(), 0);
    } catch (const std::exception&) {
      std::_Exit(2);
    }
    std::_Exit(!path.empty() && !fs::exists(path) ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "root, and root could not be given up";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: could not be set up, 3: not removed";
}

// The current handling of `signal`.
void (*handler_of(int signal))(int) {
  struct sigaction now {};
  ::sigaction(signal, nullptr, &now);
  return now.sa_handler;
}

TEST(FileSizeLimit, AWritePastItFailsAndBothComeBack) {
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  const auto handler_before = handler_of(SIGXFSZ);
  TempDir dir("q2-file-size");
  const int fd = ::open((dir / "f").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  {
    FileSizeLimit limit(10);
    EXPECT_EQ(handler_of(SIGXFSZ), SIG_IGN);
    EXPECT_EQ(::write(fd, "0123456789abcdef", 16), 10);  // what fits
    errno = 0;
    EXPECT_EQ(::write(fd, "x", 1), -1);
    EXPECT_EQ(errno, EFBIG);
  }
  ::close(fd);
  rlimit after{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &after), 0);
  EXPECT_EQ(after.rlim_cur, before.rlim_cur);
  EXPECT_EQ(after.rlim_max, before.rlim_max);
  EXPECT_EQ(handler_of(SIGXFSZ), handler_before);
}

TEST(ResourceLimit, ALimitThatCannotBeSetThrowsAndChangesNothing) {
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  if (before.rlim_max == RLIM_INFINITY) GTEST_SKIP() << "no hard limit to go past";
  EXPECT_THROW(ResourceLimit(RLIMIT_NOFILE, before.rlim_max + 1), std::system_error);
  rlimit after{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &after), 0);
  EXPECT_EQ(after.rlim_cur, before.rlim_cur);
}

}  // namespace
