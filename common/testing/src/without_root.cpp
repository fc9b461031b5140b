/*
 * Runs a test body in a forked child. When the child starts as root, it first hands the listed
 * paths to user and group 65534 and then drops all its ids to them, so the body meets the
 * permission checks of an ordinary user. The parent waits and returns the child's exit status, or
 * 128 plus the signal number if a signal ended it. The caller must be the only thread, apart from
 * a sanitizer runtime thread, because fork copies just the calling thread.
 */
#include "common/testing/without_root.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

namespace q2::testing {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;  // user nobody, group nogroup

// ThreadSanitizer's runtime keeps a thread of its own once the program has
// started one; it handles fork itself.
#if defined(__SANITIZE_THREAD__)
constexpr size_t kRuntimeThreads = 1;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr size_t kRuntimeThreads = 1;
#else
constexpr size_t kRuntimeThreads = 0;
#endif
#else
constexpr size_t kRuntimeThreads = 0;
#endif

size_t thread_count() {
  size_t n = 0;
  std::error_code ec;
  // Each entry of /proc/self/task is one thread. If the folder cannot be read, the count stays 0
  // and the check passes.
  for (fs::directory_iterator it("/proc/self/task", ec), end; !ec && it != end; it.increment(ec)) ++n;
  return n;
}

bool give_to_nobody(const fs::path& top) {
  // lchown changes a link itself, not its target. The top path is changed before anything below
  // it.
  if (::lchown(top.c_str(), kNobody, kNobody) != 0) return false;
  std::error_code ec;
  // A file or a link ends here; only a real folder is walked.
  if (!fs::is_directory(fs::symlink_status(top, ec))) return true;
  for (fs::recursive_directory_iterator it(top, ec), end; !ec && it != end; it.increment(ec))
    if (::lchown(it->path().c_str(), kNobody, kNobody) != 0) return false;
  return !ec;
}

// True once the process is nobody and cannot become root again.
bool leave_root(std::initializer_list<fs::path> give) {
  for (const auto& p : give)
    if (!give_to_nobody(p)) return false;
  // The supplementary and group ids go before the user id, because once setresuid drops root the
  // process can no longer change them.
  if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
      ::setresuid(kNobody, kNobody, kNobody) != 0)
    return false;
  // A failing setresuid back to 0 is what proves root cannot be regained.
  return ::geteuid() == kNobody && ::setresuid(0, 0, 0) != 0;
}

}  // namespace

int run_without_root(const std::function<int()>& body, std::initializer_list<fs::path> give) {
  if (const size_t n = thread_count(); n > 1 + kRuntimeThreads)
    throw std::logic_error("run_without_root: " + std::to_string(n) + " threads run; fork needs the caller alone");
  std::fflush(nullptr);  // nothing buffered is written twice
  const pid_t pid = ::fork();
  if (pid < 0) throw std::system_error(errno, std::generic_category(), "fork");
  if (pid == 0) {
    int status = 0;
    // A child not started as root runs the body unchanged. One that cannot leave root exits with
    // kRootKept and never runs the body.
    if (::geteuid() == 0 && !leave_root(give)) {
      status = kRootKept;
    } else {
      try {
        status = body();
      } catch (const std::exception& e) {
        std::fprintf(stderr, "run_without_root: %s\n", e.what());
        status = 2;
      } catch (...) {
        status = 2;
      }
    }
    std::fflush(nullptr);
    std::_Exit(status);  // no destructor of the parent's objects runs here
  }
  int status = 0;
  // Only EINTR retries the wait; any other failure throws.
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "waitpid");
  // For example, a child killed by SIGKILL (9) gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace q2::testing
