// Where camera-info files go, and how one is replaced without ever leaving
// a partial file behind.
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "common/debug_text.h"
#include "common/fd_write.h"
#include "common/io_error.h"
#include "ros-link/camera_info.h"

namespace ros_link {
namespace {

using Text = q2::Result<q2::Unit, std::string>;

// Puts the step's name in front of the errno text, so each failure of a store says which step
// failed, e.g. "create dir: …".
std::string step_error(std::string_view step, int err) {
  return std::string(step) + ": " + q2::IoError::from_errno(err).display();
}

// Asks the user database for the current user's home folder; nullopt when the lookup fails or the
// user has no entry or no home.
std::optional<std::string> passwd_home() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system sets no size, so 16384 bytes are tried then.
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  for (;;) {
    passwd pw{};
    passwd* found = nullptr;
    int rc = ::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found);
    // ERANGE means the entry did not fit: the buffer doubles and the lookup repeats. Once the
    // buffer has reached 1 MiB, a further ERANGE falls through to the nullopt below.
    if (rc == ERANGE && buf.size() < (1u << 20)) {
      buf.resize(buf.size() * 2);
      continue;
    }
    if (rc != 0 || !found || !found->pw_dir) return std::nullopt;
    return std::string(found->pw_dir);
  }
}

// fsync puts the bytes on disk before the rename makes them the target, so an interrupted store
// never leaves a short file under the real name.
Text write_and_sync(int fd, std::string_view text) {
  if (int e = q2::write_all(fd, text)) return q2::Err("write yaml: " + q2::write_error(e).display());
  if (::fsync(fd) != 0) return q2::Err(step_error("write yaml", errno));
  return q2::Unit{};
}

// A new hidden file in the target's folder, created by this call alone.
q2::Result<std::pair<int, std::string>, std::string> create_temp(std::string_view dir, std::string_view file_name) {
  // Shared by all threads of the process; with the pid it gives each attempt a new name, e.g.
  // ".cam.yaml.4242-7.tmp".
  static std::atomic<uint64_t> counter{0};
  for (int attempt = 0;; ++attempt) {
    auto path = fmt::format("{}/.{}.{}-{}.tmp", dir, file_name, ::getpid(), counter++);
    // O_EXCL with O_NOFOLLOW never opens a file or symlink already at that path. Only a name
    // collision (EEXIST) is retried, 101 tries in all.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0) return std::pair{fd, std::move(path)};
    if (errno != EEXIST || attempt >= 100) return q2::Err(step_error("create file", errno));
  }
}

// Serializes stores within the process, so one store's folder creation, write and rename finish
// before the next begins.
std::mutex g_store_mutex;

}  // namespace

// A letter, then letters, digits or '_': "cam_1" passes; "", "1cam", "a-b" and "../x" fail. No '/'
// or '.' can get in, so the file stays inside the folder.
bool is_ros_base_name(std::string_view name) {
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (name.empty() || !letter(name.front())) return false;
  for (char c : name)
    if (!letter(c) && !digit(c) && c != '_') return false;
  return true;
}

// HOME comes first, then the user database; with neither, the path starts with a folder literally
// named "~", relative to the working folder.
std::string camera_info_dir(const char* home_env, const std::optional<std::string>& home_from_passwd) {
  constexpr std::string_view kSub = "/.ros/camera_info";
  if (home_env) return std::string(home_env) + std::string(kSub);
  if (home_from_passwd) return *home_from_passwd + std::string(kSub);
  return "~" + std::string(kSub);
}

std::string camera_info_dir() {
  if (const char* home = std::getenv("HOME")) return camera_info_dir(home, std::nullopt);
  return camera_info_dir(nullptr, passwd_home());
}

q2::Result<std::string, std::string> store_camera_info(std::string_view dir, std::string_view ros_name,
                                                       std::string_view text) {
  if (!is_ros_base_name(ros_name))
    return q2::Err("file name: the ROS name " + q2::debug_str(ros_name) + " is not a single graph name");
  std::lock_guard lock(g_store_mutex);

  std::error_code ec;
  // Makes missing parent folders too; a folder that already exists is not an error.
  std::filesystem::create_directories(std::filesystem::path(dir), ec);
  if (ec) return q2::Err(step_error("create dir", ec.value()));

  const std::string file_name = std::string(ros_name) + ".yaml";
  const std::string target = std::string(dir) + "/" + file_name;
  Q2_TRY(auto temp, create_temp(dir, file_name));
  auto [fd, temp_path] = std::move(temp);
  Text written = write_and_sync(fd, text);
  // A close failure is reported only when the write succeeded, so the first error is the one
  // returned.
  if (::close(fd) != 0 && written) written = q2::Err(step_error("write yaml", errno));
  // The temp file sits in the target's folder, so rename replaces the target in one step: readers
  // see the old file or the new one.
  if (written && ::rename(temp_path.c_str(), target.c_str()) != 0) written = q2::Err(step_error("replace file", errno));
  if (!written) {
    ::unlink(temp_path.c_str());
    return q2::Err(std::move(written).error());
  }
  return target;
}

}  // namespace ros_link
