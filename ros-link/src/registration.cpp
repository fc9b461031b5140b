// The camera's registration text and the coordinating node's listen address.
#include "ros-link/registration.h"

#include <algorithm>

#include "common/debug_text.h"

namespace ros_link {
namespace {

using nlohmann::json;

// Only JSON strings are accepted. Numbers and other kinds are not turned into text.
q2::Result<std::string, std::string> read_string(const json& v) {
  if (!v.is_string()) return q2::Err(q2::json_invalid_type(v, "a string"));
  return v.get<std::string>();
}

// Accepts JSON integers only. A float such as 5.0 gets the invalid-type error, and so does any
// non-number.
q2::Result<uint32_t, std::string> read_u32(const json& v) {
  if (v.is_number_unsigned() || v.is_number_integer()) {
    // The sign is checked first because get<uint64_t> on a negative integer would wrap to a huge
    // value. -1 and 4294967296 are both refused as invalid values.
    bool neg = v.is_number_integer() && v.get<int64_t>() < 0;
    if (neg || v.get<uint64_t>() > UINT32_MAX)
      return q2::Err("invalid value: " + q2::json_unexpected(v) + ", expected u32");
    return static_cast<uint32_t>(v.get<uint64_t>());
  }
  return q2::Err(q2::json_invalid_type(v, "u32"));
}

// The record's fields from a map (looked up by name, others ignored) or
// from a sequence of exactly the fields, in order.
q2::Result<std::vector<const json*>, std::string> record_fields(const json& v, std::string_view record,
                                                                std::initializer_list<const char*> names) {
  std::vector<const json*> out;
  if (v.is_object()) {
    for (const char* n : names) {
      auto it = v.find(n);
      // With a map, the first name missing in the listed order is the one reported.
      if (it == v.end()) return q2::Err(std::string("missing field `") + n + "`");
      out.push_back(&*it);
    }
    return out;
  }
  // The text used in the array length errors, for example "struct AddrInfoIP with 2 elements".
  auto expected = "struct " + std::string(record) + " with " + std::to_string(names.size()) +
                  (names.size() == 1 ? " element" : " elements");
  if (v.is_array()) {
    // A short array names the expected record. A long array only says it wants fewer elements.
    if (v.size() < names.size())
      return q2::Err("invalid length " + std::to_string(v.size()) + ", expected " + expected);
    if (v.size() > names.size())
      return q2::Err("invalid length " + std::to_string(v.size()) + ", expected fewer elements in array");
    // Array elements are taken by position, so their order must match `names`.
    for (const auto& e : v) out.push_back(&e);
    return out;
  }
  // Neither a map nor a sequence: a string, number, bool or null is refused.
  return q2::Err(q2::json_invalid_type(v, "struct " + std::string(record)));
}

q2::Result<AddrInfoUnixDomainSocket, std::string> unix_socket_from(const json& v) {
  Q2_TRY(auto f, record_fields(v, "AddrInfoUnixDomainSocket", {"filename"}));
  Q2_TRY(auto filename, read_string(*f[0]));
  return AddrInfoUnixDomainSocket{std::move(filename)};
}

// The fields come back in the order of the names, so f[0] is host and f[1] is port, whichever form
// the JSON used.
q2::Result<AddrInfoIP, std::string> ip_from(const json& v) {
  Q2_TRY(auto f, record_fields(v, "AddrInfoIP", {"host", "port"}));
  Q2_TRY(auto host, read_string(*f[0]));
  Q2_TRY(auto port, read_u32(*f[1]));
  return AddrInfoIP{std::move(host), port};
}

// A parse failure from read_json returns as is. A field error from `from` is wrapped by
// json_error_at_end as an error at the end of the text.
template <class T, class F>
q2::Result<T, q2::JsonError> read_as(std::string_view text, std::initializer_list<std::string_view> keys, F from) {
  Q2_TRY(auto v, q2::read_json(text, keys));
  auto r = from(v);
  if (!r) return q2::Err(q2::json_error_at_end(text, std::move(r).error()));
  return std::move(r).value();
}

}  // namespace

// Dashes become underscores, so "cam-1" gives "cam_1". No other character changes.
std::string ros_name(std::string_view camera_name) {
  std::string s(camera_name);
  std::replace(s.begin(), s.end(), '-', '_');
  return s;
}

// Without bins the factor is 1. The product is taken in 64 bits, so width 640 with bins 2 reports
// 1280 without any u32 overflow. The framerate is always 100.0.
std::string camera_registration_info_json(uint32_t width, uint32_t height, std::optional<uint8_t> bins) {
  uint64_t b = bins.value_or(1);
  return "{\"expected_trigger_framerate\":100.0,\"width\":" + std::to_string(width * b) +
         ",\"height\":" + std::to_string(height * b) + "}";
}

// The socket form is tried first and the IP form second. When both fail, only the IP error is
// returned and the socket error is dropped.
q2::Result<AddrInfo, q2::JsonError> decode_addr_info(std::string_view json_text) {
  auto uds = read_as<AddrInfoUnixDomainSocket>(json_text, {"filename"}, unix_socket_from);
  if (uds) return AddrInfo{std::move(uds).value()};
  Q2_TRY(auto ip, (read_as<AddrInfoIP>(json_text, {"host", "port"}, ip_from)));
  return AddrInfo{std::move(ip)};
}

std::string listen_address(const AddrInfo& a) {
  if (auto* u = std::get_if<AddrInfoUnixDomainSocket>(&a)) return "file://" + u->filename;
  const auto& ip = std::get<AddrInfoIP>(a);
  return ip.host + ":" + std::to_string(ip.port);
}

std::string debug(const AddrInfo& a) {
  if (auto* u = std::get_if<AddrInfoUnixDomainSocket>(&a))
    return "UnixDomainSocket(AddrInfoUnixDomainSocket { filename: " + q2::debug_str(u->filename) + " })";
  const auto& ip = std::get<AddrInfoIP>(a);
  return "IpAddr(AddrInfoIP { host: " + q2::debug_str(ip.host) + ", port: " + std::to_string(ip.port) + " })";
}

}  // namespace ros_link
