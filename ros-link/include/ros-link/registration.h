#pragma once
// What the camera tells the coordinating node when it registers, and where
// the coordinating node wants the detection datagrams.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/json_read.h"
#include "common/result.h"

namespace ros_link {

// The camera's name with every "-" replaced by "_".
std::string ros_name(std::string_view camera_name);

// {"expected_trigger_framerate":100.0,"width":W,"height":H}, the sizes
// multiplied by the binning factor (1 when absent).
std::string camera_registration_info_json(uint32_t width, uint32_t height, std::optional<uint8_t> bins);

struct AddrInfoUnixDomainSocket {
  std::string filename;
  bool operator==(const AddrInfoUnixDomainSocket&) const = default;
};
struct AddrInfoIP {
  std::string host;
  uint32_t port = 0;
  bool operator==(const AddrInfoIP&) const = default;
};
// UnixDomainSocket, then IpAddr.
using AddrInfo = std::variant<AddrInfoUnixDomainSocket, AddrInfoIP>;

// Reads {"filename": path} (or ["path"]); failing that {"host": h, "port": p}
// (or ["h", p]). The error is the second reading's.
q2::Result<AddrInfo, q2::JsonError> decode_addr_info(std::string_view json);
// "file://" + path, or host ":" port.
std::string listen_address(const AddrInfo& a);
// UnixDomainSocket(AddrInfoUnixDomainSocket { filename: "/tmp/x" }) or
// IpAddr(AddrInfoIP { host: "h", port: 1 })
std::string debug(const AddrInfo& a);

}  // namespace ros_link
