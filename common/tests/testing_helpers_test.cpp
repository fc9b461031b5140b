// The shared test helpers: temporary folders go with everything in them and
// nothing outside them; process limits hold for their scope only; a child
// process that is not root.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include "common/testing/checks_without_root.h"
#include "common/testing/files.h"
#include "common/testing/resource_limit.h"
#include "common/testing/temp_dir.h"
#include "common/testing/without_root.h"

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
  const bool ran = q2::testing::checks_without_root([] {
    ::unsetenv("TMPDIR");  // /tmp: open to every user
    fs::path path;
    {
      TempDir dir("q2-temp-dir");
      path = dir.path();
      fs::create_directories(dir / "locked" / "inner");
      std::ofstream(dir / "locked" / "inner" / "file") << "data";
      fs::create_directories(dir / "read-only" / "inner");
      ::chmod((dir / "read-only").c_str(), 0500);
      ::chmod((dir / "locked" / "inner").c_str(), 0);
      ::chmod((dir / "locked").c_str(), 0);
    }
    EXPECT_FALSE(path.empty());
    EXPECT_FALSE(fs::exists(path)) << "not removed";
  });
  if (!ran) GTEST_SKIP() << "root, and root could not be given up";
}

// The child is not root and cannot become root again; what it was given is
// its own; its exit status, an exception or the signal that ended it come
// back.
TEST(RunWithoutRoot, TheChildIsNotRootAndItsEndComesBack) {
  const bool root = ::geteuid() == 0;
  TempDir dir("q2-without-root");
  fs::create_directory(dir / "given");
  ::chmod((dir / "given").c_str(), 0700);
  const int status = q2::testing::run_without_root(
      [&] {
        EXPECT_NE(::geteuid(), 0u);
        EXPECT_NE(::setresuid(0, 0, 0), 0) << "root again";
        if (root) {
          EXPECT_EQ(::geteuid(), 65534u);
          EXPECT_EQ(::getegid(), 65534u);
          EXPECT_EQ(::getgroups(0, nullptr), 0) << "supplementary groups kept";
        }
        std::ofstream(dir / "given" / "made") << "data";
        EXPECT_EQ(q2::testing::read_file(dir / "given" / "made"), "data");
        return ::testing::Test::HasFailure() ? 1 : 0;
      },
      {dir.path()});
  if (status == q2::testing::kRootKept) GTEST_SKIP() << "root, and root could not be given up";
  EXPECT_EQ(status, 0) << "the child's failures are above";
  EXPECT_EQ(q2::testing::run_without_root([] { return 5; }), 5);
  EXPECT_EQ(q2::testing::run_without_root([]() -> int { throw std::runtime_error("thrown in the child"); }), 2);
  EXPECT_EQ(q2::testing::run_without_root([] { return ::raise(SIGTERM); }), 128 + SIGTERM);
}

// fork(2) copies the calling thread alone: with another thread running the
// child is not made.
TEST(RunWithoutRoot, RefusedWhileAnotherThreadRuns) {
  std::promise<void> release;
  std::thread other([done = release.get_future()] { done.wait(); });
  EXPECT_THROW(q2::testing::run_without_root([] { return 0; }), std::logic_error);
  release.set_value();
  other.join();
  EXPECT_EQ(q2::testing::run_without_root([] { return 0; }), 0);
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
