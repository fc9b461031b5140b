/*
 * Runs the curl binary as a child process for tests. `curl()` waits for the child to exit, then
 * splits its output into status, headers and body. CurlStream leaves it running while a reader
 * thread appends output under a mutex. Its waits then block on a condition variable until a
 * substring appears often enough or the output ends. `state_event_data` extracts data lines from
 * server-sent event text.
 */
#include "curl_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

extern char** environ;

namespace ui_server_test {
namespace {

// Starts curl with its standard output on a pipe; returns the read end.
pid_t spawn_curl(std::vector<std::string> args, int* out_fd) {
  // `-sS` hides progress but keeps errors; `--noproxy "*"` stops proxy settings from intercepting
  // local requests.
  args.insert(args.begin(), {UI_SERVER_CURL, "-sS", "--noproxy", "*"});
  int fds[2];
  // Both pipe ends close on exec; the dup2 copy on stdout does not carry the flag, so the child
  // keeps only that.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], STDOUT_FILENO);
  // Stdin comes from /dev/null, so curl never reads the test's input.
  posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, UI_SERVER_CURL, &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(fds[1]);
  // The write end is closed in the parent first, so reads see end of file once curl exits.
  if (rc != 0) {
    ::close(fds[0]);
    throw std::runtime_error(std::string("posix_spawn curl: ") + std::strerror(rc));
  }
  *out_fd = fds[0];
  return pid;
}

std::string read_all(int fd) {
  std::string out;
  char buf[65536];
  // Retries on EINTR; stops on end of file or any other error.
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0)
      out.append(buf, static_cast<size_t>(n));
    else if (n == 0 || errno != EINTR)
      break;
  }
  return out;
}

int reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A killed child is reported as 128 plus the signal, e.g. SIGTERM gives 143.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::string CurlReply::header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

CurlReply curl(const std::vector<std::string>& args) {
  // `-i` puts response heads into the output; `--max-time 30` keeps a stuck request from hanging
  // the test.
  std::vector<std::string> full{"-i", "--max-time", "30"};
  full.insert(full.end(), args.begin(), args.end());
  int fd = -1;
  pid_t pid = spawn_curl(full, &fd);
  std::string out = read_all(fd);
  ::close(fd);
  CurlReply r;
  r.exit_code = reap(pid);
  // -i shows every response head (a "100 Continue" too); keep the last.
  size_t pos = 0;
  while (out.compare(pos, 5, "HTTP/") == 0) {
    size_t end = out.find("\r\n\r\n", pos);
    if (end == std::string::npos) break;
    std::string head = out.substr(pos, end - pos);
    r.headers.clear();
    // The status is the three characters after the first space, e.g. "HTTP/1.1 200 OK" gives 200.
    r.status = static_cast<unsigned>(std::stoul(head.substr(head.find(' ') + 1, 3)));
    size_t line = head.find("\r\n");
    while (line != std::string::npos) {
      size_t next = head.find("\r\n", line + 2);
      std::string h = head.substr(line + 2, next == std::string::npos ? std::string::npos : next - line - 2);
      size_t colon = h.find(':');
      if (colon != std::string::npos) {
        size_t v = h.find_first_not_of(' ', colon + 1);
        // Header names are lowercased for lookup, and leading spaces are trimmed from values.
        r.headers.emplace(lower(h.substr(0, colon)), v == std::string::npos ? "" : h.substr(v));
      }
      line = next;
    }
    // Steps past the blank line; whatever follows the last head is the body.
    pos = end + 4;
  }
  r.body = out.substr(pos);
  return r;
}

CurlStream::CurlStream(const std::vector<std::string>& args) {
  pid_ = spawn_curl(args, &fd_);
  // Reads until a read returns 0 or a non-EINTR error, then sets `eof_` and wakes all waiters.
  reader_ = std::thread([this] {
    char buf[16384];
    for (;;) {
      ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      std::lock_guard lk(m_);
      if (n <= 0) {
        eof_ = true;
        cv_.notify_all();
        return;
      }
      out_.append(buf, static_cast<size_t>(n));
      cv_.notify_all();
    }
  });
}

CurlStream::~CurlStream() { kill(); }

void CurlStream::kill() {
  // A negative pid means already killed, so the destructor after an explicit `kill()` does
  // nothing.
  if (pid_ < 0) return;
  ::kill(pid_, SIGTERM);
  // Reaping before joining relies on curl's exit closing the pipe, which lets the reader see end
  // of file and return.
  reap(pid_);
  pid_ = -1;
  reader_.join();
  ::close(fd_);
}

static size_t occurrences(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  // Counts non-overlapping matches, since each search resumes after the previous match.
  for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + needle.size())) ++n;
  return n;
}

bool CurlStream::wait_for_count(const std::string& needle, size_t n, std::chrono::milliseconds timeout) {
  std::unique_lock lk(m_);
  // The wait ends on enough matches, end of output or timeout; the final recount makes end of
  // output without enough matches return false.
  return cv_.wait_for(lk, timeout, [&] { return occurrences(out_, needle) >= n || eof_; }) &&
         occurrences(out_, needle) >= n;
}

bool CurlStream::wait_for_end(std::chrono::milliseconds timeout) {
  std::unique_lock lk(m_);
  return cv_.wait_for(lk, timeout, [&] { return eof_; });
}

size_t CurlStream::count(const std::string& needle) const {
  std::lock_guard lk(m_);
  return occurrences(out_, needle);
}

std::string CurlStream::output() const {
  std::lock_guard lk(m_);
  return out_;
}

std::vector<std::string> state_event_data(const std::string& body) {
  static const std::string head = "event: pavo_backend\ndata: ";
  std::vector<std::string> out;
  // Each event runs from the head to the next blank line; a final event without one is skipped.
  for (size_t p = body.find(head); p != std::string::npos; p = body.find(head, p + 1)) {
    size_t start = p + head.size();
    size_t end = body.find("\n\n", start);
    if (end == std::string::npos) break;
    out.push_back(body.substr(start, end - start));
  }
  return out;
}

}  // namespace ui_server_test
