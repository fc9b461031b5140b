// New files in a temporary folder: taken names get a suffix, refused names
// are reported at once (never searched past), and a group of files shares
// one free stem.
#include "common/new_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "common/testing/checks_without_root.h"
#include "common/testing/files.h"
#include "common/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;

using q2::testing::read_file;

class NewFiles : public ::testing::Test {
 protected:
  void touch(const fs::path& name, const char* text = "old") { std::ofstream(dir_ / name) << text; }
  std::set<std::string> names() const {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.insert(e.path().filename().string());
    return out;
  }

  q2::testing::TempDir tmp_{"q2-new-file"};
  const fs::path& dir_ = tmp_.path();
};

TEST_F(NewFiles, TakenNamesGetTheNextSuffix) {
  const fs::path movie = dir_ / "movie.fmf";
  auto first = q2::create_new_file(movie);
  ASSERT_TRUE(first.ok()) << first.error().error.display();
  EXPECT_EQ(first->path, movie.string());
  ASSERT_TRUE(first->fd);
  ASSERT_EQ(::write(first->fd.get(), "a", 1), 1);

  touch("movie_1.fmf");
  fs::create_symlink(dir_ / "nowhere", dir_ / "movie_2.fmf");  // a dangling link is taken too
  auto next = q2::create_new_file(movie);
  ASSERT_TRUE(next.ok()) << next.error().error.display();
  EXPECT_EQ(next->path, (dir_ / "movie_3.fmf").string());
  EXPECT_EQ(read_file(dir_ / "movie_1.fmf"), "old");
  EXPECT_FALSE(fs::exists(dir_ / "nowhere"));

  touch("notes");
  auto plain = q2::create_new_file(dir_ / "notes");
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(plain->path, (dir_ / "notes_1").string());

  // Relative names stay relative and exactly as given.
  const fs::path here = fs::current_path();
  fs::current_path(dir_);
  auto rel = q2::create_new_file("movie.fmf");
  fs::current_path(here);
  ASSERT_TRUE(rel.ok());
  EXPECT_EQ(rel->path, "movie_4.fmf");
}

TEST_F(NewFiles, AGroupSharesOneFreeStem) {
  touch("kinetra.jpg");
  touch("kinetra_1.csv");
  const std::string_view exts[] = {".jpg", ".csv"};
  auto pair = q2::create_new_files((dir_ / "kinetra").string(), exts);
  ASSERT_TRUE(pair.ok()) << pair.error().error.display();
  ASSERT_EQ(pair->size(), 2u);
  EXPECT_EQ((*pair)[0].path, (dir_ / "kinetra_2.jpg").string());
  EXPECT_EQ((*pair)[1].path, (dir_ / "kinetra_2.csv").string());
  // What was made for a taken stem is gone again; nothing old was touched.
  EXPECT_EQ(names(), (std::set<std::string>{"kinetra.jpg", "kinetra_1.csv", "kinetra_2.jpg", "kinetra_2.csv"}));
  EXPECT_EQ(read_file(dir_ / "kinetra_1.csv"), "old");
}

TEST_F(NewFiles, TriesAreBounded) {
  for (const char* n : {"m.fmf", "m_1.fmf", "m_2.fmf"}) touch(n);
  auto r = q2::create_new_file(dir_ / "m.fmf", 2);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().error.code, EEXIST);
  EXPECT_EQ(r.error().path, (dir_ / "m_2.fmf").string());
  EXPECT_EQ(names().size(), 3u);
  auto third = q2::create_new_file(dir_ / "m.fmf", 3);
  ASSERT_TRUE(third.ok());
  EXPECT_EQ(third->path, (dir_ / "m_3.fmf").string());
}

// Names the file system refuses are reported with their reason on the first
// try: no suffix is tried, nothing is made.
TEST_F(NewFiles, RefusedNamesAreReportedAtOnce) {
  fs::create_symlink("loop", dir_ / "loop");  // resolving it never ends
  fs::create_directory(dir_ / "blocked");
  touch("blocked/file");
  const std::string longest(255 - 4, 'n');  // "<251 n>.fmf" is the longest name allowed
  touch(longest + ".fmf");
  struct Case {
    fs::path path;
    fs::path refused;  // the name reported
    int code;
  };
  const Case cases[] = {
      {dir_ / (std::string(300, 'a') + ".fmf"), dir_ / (std::string(300, 'a') + ".fmf"), ENAMETOOLONG},
      {dir_ / (longest + ".fmf"), dir_ / (longest + "_1.fmf"), ENAMETOOLONG},  // only its suffixed name is too long
      {dir_ / "loop" / "movie.fmf", dir_ / "loop" / "movie.fmf", ELOOP},
      {dir_ / "missing" / "movie.fmf", dir_ / "missing" / "movie.fmf", ENOENT},
      {dir_ / "blocked" / "file" / "movie.fmf", dir_ / "blocked" / "file" / "movie.fmf", ENOTDIR},
      {dir_ / "blocked" / "", dir_ / "blocked" / "", EISDIR},
  };
  const auto before = names();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    auto r = q2::create_new_file(c.path);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().error.code, c.code) << r.error().error.display();
    EXPECT_EQ(r.error().path, c.refused.string());
  }
  EXPECT_EQ(names(), before);
}

// A folder that may not be searched. Permission checks do not apply to root,
// so the check runs in a child process that is not root.
TEST_F(NewFiles, FolderWithoutSearchPermissionIsRefused) {
  const fs::path locked = dir_ / "locked";
  fs::create_directory(locked);
  ASSERT_EQ(::chmod(locked.c_str(), 0666), 0);  // read and write, no search
  const std::string path = (locked / "movie.fmf").string();
  const bool ran = q2::testing::checks_without_root(
      [&] {
        auto r = q2::create_new_file(path);
        EXPECT_FALSE(r.ok()) << "created anyway";
        if (!r.ok()) {
          EXPECT_EQ(r.error().error.code, EACCES) << r.error().error.display();
          EXPECT_EQ(r.error().path, path);
        }
      },
      {dir_});
  if (!ran) GTEST_SKIP() << "root, and root could not be given up";
  ::chmod(locked.c_str(), 0700);
  EXPECT_TRUE(fs::is_empty(locked));
}

TEST(UniqueFd, OneOwnerClosesOnce) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  ::close(p[1]);
  q2::UniqueFd a(p[0]);
  q2::UniqueFd b(std::move(a));
  EXPECT_FALSE(a);
  EXPECT_EQ(b.get(), p[0]);
  a = std::move(b);
  EXPECT_EQ(a.get(), p[0]);
  EXPECT_EQ(a.close(), 0);
  EXPECT_FALSE(a);
  EXPECT_EQ(::fcntl(p[0], F_GETFD), -1);  // closed
  EXPECT_EQ(a.close(), 0);                // nothing left to close
}

}  // namespace
