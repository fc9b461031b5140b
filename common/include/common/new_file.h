#pragma once
// Creating files that never replace anything: an existing name gets "_1",
// "_2", ... before its extension instead, within a bounded number of tries.
// Only "the name exists" moves on to the next name; any other refusal of the
// file system (a name too long, a symbolic-link loop, a folder that may not
// be searched or written, a missing folder, ...) is returned at once.
//
//   auto movie = q2::create_new_file("movie20261213_194512.fmf");
//   if (!movie.ok()) log(movie.error().path, movie.error().error.display());
//   write(movie->fd.get(), ...);  // movie->path: the name actually made
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/io_error.h"
#include "common/result.h"
#include "common/unique_fd.h"

namespace q2 {

// More names than anyone makes under one stem; past it, a name counts as
// refused (EEXIST) rather than being searched for ever.
inline constexpr unsigned kMaxNameSuffix = 9999;

// One file made by create_new_file(s), empty and open for writing.
struct NewFile {
  std::string path;
  UniqueFd fd;
};

// The name the file system refused and its reason; EEXIST when every name
// up to the cap was taken.
struct NewFileError {
  std::string path;
  IoError error;
};

// Makes one new file per extension, all on one stem: `stem` + extension, or,
// when any of these names exists, `stem` + "_N" + extension with the first N
// (1 to max_suffix) at which all of them are free. Files made for a stem that
// turned out taken are removed again. Each file is created exclusively
// (mode 0666 before the umask, close-on-exec); the result holds them in the
// order of `extensions`.
Result<std::vector<NewFile>, NewFileError> create_new_files(std::string_view stem,
                                                            std::span<const std::string_view> extensions,
                                                            unsigned max_suffix = kMaxNameSuffix);

// One new file at `path`, or with "_N" before its extension ("movie.fmf",
// "movie_1.fmf"; "notes", "notes_1").
Result<NewFile, NewFileError> create_new_file(const std::filesystem::path& path, unsigned max_suffix = kMaxNameSuffix);

}  // namespace q2
