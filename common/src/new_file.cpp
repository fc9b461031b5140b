#include "common/new_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace q2 {
namespace {

// The descriptor, or -errno.
int create_exclusive(const std::string& path) {
  for (;;) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    if (errno != EINTR) return -errno;
  }
}

// Takes back the files of a stem that turned out to be taken: they are ours
// and still empty.
void remove_made(std::vector<NewFile>& made) {
  for (NewFile& f : made) {
    f.fd.reset();
    ::unlink(f.path.c_str());
  }
  made.clear();
}

}  // namespace

Result<std::vector<NewFile>, NewFileError> create_new_files(std::string_view stem,
                                                            std::span<const std::string_view> extensions,
                                                            unsigned max_suffix) {
  std::vector<NewFile> made;
  made.reserve(extensions.size());
  std::string base(stem);
  std::string path;
  for (unsigned n = 0; n <= max_suffix; ++n) {
    if (n > 0) base.assign(stem).append("_").append(std::to_string(n));
    bool taken = false;
    for (std::string_view ext : extensions) {
      path.assign(base).append(ext);
      const int fd = create_exclusive(path);
      if (fd >= 0) {
        made.push_back(NewFile{path, UniqueFd(fd)});
        continue;
      }
      remove_made(made);
      if (-fd != EEXIST) return Err(NewFileError{path, IoError::from_errno(-fd)});
      taken = true;
      break;
    }
    if (!taken) return made;
  }
  return Err(NewFileError{path, IoError::from_errno(EEXIST)});
}

Result<NewFile, NewFileError> create_new_file(const std::filesystem::path& path, unsigned max_suffix) {
  // The name is kept as given; only the extension of its last part is split off.
  const std::string& whole = path.native();
  const std::string ext = path.filename().extension().native();
  const std::string_view stem = std::string_view(whole).substr(0, whole.size() - ext.size());
  const std::string_view exts[] = {ext};
  Q2_TRY(std::vector<NewFile> files, create_new_files(stem, exts, max_suffix));
  return std::move(files.front());
}

}  // namespace q2
