/*
 * Makes a uniquely named folder under the system temporary folder and removes it, with everything
 * in it, when its owner is destroyed or assigned over. A move hands the path over and leaves the
 * source empty, so only one owner removes the folder.
 */
#include "common/testing/temp_dir.h"

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include <stdlib.h>

namespace q2::testing {
namespace {

namespace fs = std::filesystem;

// Gives the owner every right on `dir` and on each folder below it, so that
// their entries can be listed and removed.
void open_up(const fs::path& dir) noexcept {
  std::error_code ec;
  // perm_options::add keeps the other bits. Errors are ignored so that removal is still tried.
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_directory(ec) && !it->is_symlink(ec)) open_up(it->path());
}

}  // namespace

TempDir::TempDir(std::string_view prefix) {
  // mkdtemp replaces the six trailing X in place, e.g. /tmp/run-XXXXXX becomes /tmp/run-a1b2c3.
  std::string name = (fs::temp_directory_path() / prefix).string() + "-XXXXXX";
  if (::mkdtemp(name.data()) == nullptr)
    throw std::system_error(errno, std::generic_category(), "cannot make a temporary folder " + name);
  std::error_code ec;
  // If the name cannot be made canonical, the raw name is kept.
  path_ = fs::canonical(name, ec);
  if (ec) path_ = name;
}

TempDir::~TempDir() { remove(); }

TempDir::TempDir(TempDir&& other) noexcept : path_(std::exchange(other.path_, {})) {}

TempDir& TempDir::operator=(TempDir&& other) noexcept {
  if (this != &other) {
    remove();
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

void TempDir::remove() noexcept {
  if (path_.empty()) return;
  // Rights are widened first, because a test may have taken write or search rights from a folder,
  // which would stop remove_all.
  open_up(path_);
  std::error_code ec;
  fs::remove_all(path_, ec);
  path_.clear();
}

}  // namespace q2::testing
