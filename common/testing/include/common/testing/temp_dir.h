#pragma once
// A fresh folder for one test or benchmark, removed with everything in it
// when the TempDir goes:
//
//   q2::testing::TempDir dir("q2-movies");  // e.g. /tmp/q2-movies-Ab12Cd
//   write_movie(dir / "movie.fmf");
//
// Folders the test made unreadable or unsearchable inside it are opened up
// again for the removal, so that it also works for a user other than root.
#include <filesystem>
#include <string_view>

namespace q2::testing {

class TempDir {
 public:
  // Makes "<prefix>-XXXXXX" (mkdtemp(3)) in the system's temporary folder
  // ($TMPDIR, else /tmp); throws std::system_error when it cannot.
  explicit TempDir(std::string_view prefix = "q2-test");
  ~TempDir();

  TempDir(TempDir&& other) noexcept;
  TempDir& operator=(TempDir&& other) noexcept;
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder's path without symbolic links (empty once moved from).
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

 private:
  void remove() noexcept;

  std::filesystem::path path_;
};

}  // namespace q2::testing
