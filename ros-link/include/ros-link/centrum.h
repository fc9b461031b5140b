#pragma once
// The coordinating node's six services: their identities and the bodies of
// their requests and answers (ROS serialization, little-endian).
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "ros-link/messages.h"
#include "ros-link/service_client.h"

namespace ros_link::centrum {

inline constexpr ServiceSpec kGetVersion{"/volant_centrum/get_version", "ros_volant/CentrumGetVersion",
                                         "ea6caee1d037bfdd56d347874728af92"};
inline constexpr ServiceSpec kRegisterNewCamera{
    "/volant_centrum/register_new_camera", "ros_volant/CentrumRegisterNewCamera", "88242a4ad31613260300efb324b9632d"};
inline constexpr ServiceSpec kGetAndClearCommands{"/volant_centrum/get_and_clear_commands",
                                                  "ros_volant/CentrumGetAndClearCommands",
                                                  "985d7cf54f69017ead1d908de2cb6bf6"};
inline constexpr ServiceSpec kSetImage{"/volant_centrum/set_image", "ros_volant/CentrumSetImage",
                                       "6aaa9c13a8bfe9ee858a749b7b7bafc7"};
inline constexpr ServiceSpec kLogMessage{"/volant_centrum/log_message", "ros_volant/CentrumLogMessage",
                                         "2a20c1ce9ffdb7968add0314dfa7c273"};
inline constexpr ServiceSpec kGetListenAddress{
    "/volant_centrum/get_listen_address", "ros_volant/CentrumGetListenAddress", "ae41a8ae42807a8c01a54571aa9c1ff4"};

// Request bodies (the u32 length in front is added by the call).
std::vector<uint8_t> empty_request();
std::vector<uint8_t> register_new_camera_request(std::string_view ros_name, std::string_view camera_info_json,
                                                 std::string_view node_name, std::string_view host_name);
std::vector<uint8_t> log_message_request(std::string_view ros_name, float time, std::string_view message);
std::vector<uint8_t> get_and_clear_commands_request(std::string_view ros_name);
std::vector<uint8_t> set_image_request(std::string_view ros_name, const RosImage& image);

// Answer bodies: the fields must fill the body exactly.
q2::Result<std::string, std::string> decode_string_answer(std::span<const uint8_t> body);
q2::Result<int32_t, std::string> decode_port_answer(std::span<const uint8_t> body);
q2::Result<q2::Unit, std::string> decode_empty_answer(std::span<const uint8_t> body);

// The wall-clock time as log_message sends it: whole seconds since the
// epoch plus nanoseconds, in double precision, narrowed to float.
float log_message_time(std::chrono::system_clock::time_point now);

}  // namespace ros_link::centrum
