#pragma once
// Permission checks in tests that also run as root. Root passes every file
// permission check (a folder without search or write permission stops
// nobody), so such a check runs in a child process that has given root up:
//
//   int status = q2::testing::run_without_root([&] { return refused() ? 0 : 1; }, {dir});
//
// For GoogleTest assertions in the child: checks_without_root.h.
#include <filesystem>
#include <functional>
#include <initializer_list>

namespace q2::testing {

// The child's status when it was root and could not stop being root.
inline constexpr int kRootKept = 77;

// Runs `body` in a child process (fork(2)) and returns its exit status:
// what `body` returned, kRootKept, or 128 + the signal that ended it. As
// root the child first hands the files and folders in `give` (with
// everything below them) to the user nobody, then becomes nobody for good
// (no supplementary groups, group and user nobody, no way back); as another
// user it runs as that user and `give` stays as it is. An exception from
// `body` ends the child with status 2.
//
// The caller must be the process's only thread: the child has a copy of
// the caller's thread alone, and a lock another thread held at the fork
// would stay taken in it. Throws std::logic_error when other threads run,
// std::system_error when the child cannot be made.
int run_without_root(const std::function<int()>& body, std::initializer_list<std::filesystem::path> give = {});

}  // namespace q2::testing
