#pragma once
// A client of one ROS service: the provider's address is asked from the
// master once, when the client is made; every call then opens its own TCP
// connection, exchanges the TCPROS connection headers, sends the request,
// reads the status byte and the answer, and closes.
//
// Calls have an overall time-out, and every length the provider declares is
// capped before anything is allocated for it.
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace ros_link {

// Name, type and md5sum of a service as they travel in the connection header.
struct ServiceSpec {
  std::string_view name;
  std::string_view type;
  std::string_view md5sum;
};

// Longest connection header and answer we accept from a provider.
inline constexpr uint32_t kMaxServiceHeaderBytes = 64 * 1024;
inline constexpr uint32_t kMaxServiceAnswerBytes = 16 * 1024 * 1024;

class ServiceClient {
 public:
  // `uri` is the master's "rosrpc://host:port" for the provider.
  static q2::Result<ServiceClient, std::string> from_uri(ServiceSpec spec, std::string resolved_name,
                                                         std::string caller_id, std::string_view uri);

  // Sends `request` (the body; its length goes in front) and returns the
  // answer's body. The error is a text: the provider's failure text when it
  // answered with the failure status, otherwise what went wrong.
  q2::Result<std::vector<uint8_t>, std::string> call(std::span<const uint8_t> request,
                                                     std::chrono::milliseconds timeout) const;

  const std::string& resolved_name() const { return name_; }
  const std::string& host() const { return host_; }
  uint16_t port() const { return port_; }

 private:
  ServiceSpec spec_{};
  std::string name_;
  std::string caller_id_;
  std::string host_;
  uint16_t port_ = 0;
};

// The TCPROS connection header: u32 total length, then per field a u32
// length and "key=value".
std::vector<uint8_t> encode_connection_header(std::span<const std::pair<std::string_view, std::string_view>> fields);
// Parses a header body (without its own total length). Fields without "="
// are refused.
q2::Result<std::vector<std::pair<std::string, std::string>>, std::string> decode_connection_header(
    std::span<const uint8_t> body);

}  // namespace ros_link

namespace ros_link {

// Opens and closes a TCP connection to host:port within `timeout`.
q2::Result<q2::Unit, std::string> check_tcp_reachable(const std::string& host, uint16_t port,
                                                      std::chrono::milliseconds timeout);

}  // namespace ros_link
