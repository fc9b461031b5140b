#pragma once
// Real curl as the test client: one-shot requests and long-running event
// streams (loopback only, no proxy).
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ui_server_test {

struct CurlReply {
  int exit_code = -1;
  unsigned status = 0;                              // of the last response shown by -i
  std::multimap<std::string, std::string> headers;  // names in lower case
  std::string body;

  bool has(const std::string& name) const { return headers.count(name) != 0; }
  std::string header(const std::string& name) const;
};

// curl -sS -i --noproxy '*' --max-time 30 ARGS..., waited for.
CurlReply curl(const std::vector<std::string>& args);

// A curl process that keeps reading (e.g. an event stream with -N).
class CurlStream {
 public:
  explicit CurlStream(const std::vector<std::string>& args);
  ~CurlStream();
  CurlStream(const CurlStream&) = delete;
  CurlStream& operator=(const CurlStream&) = delete;

  // Waits until the output holds `needle` at least `n` times.
  bool wait_for_count(const std::string& needle, size_t n,
                      std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Waits until curl has closed its output (the response ended).
  bool wait_for_end(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  size_t count(const std::string& needle) const;
  std::string output() const;
  // Ends the process (the client goes away) and reaps it.
  void kill();

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  std::thread reader_;
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::string out_;
  bool eof_ = false;
};

// Every "data: " line of the "pavo_backend" events in an event-stream body.
std::vector<std::string> state_event_data(const std::string& body);

}  // namespace ui_server_test
