#pragma once
// Message and service types of the link's own topics and service, as roscpp
// sees them: the identities (md5sum, type, definition) are constants and the
// bodies are handled as bytes by the link's own code, so no generated
// message header is needed.
//
// Subscribed bodies keep their length and first bytes and are decoded in
// the callback (ros-link/topic_messages.h); a calibration request
// is decoded straight from roscpp's buffer; a published image is the
// framed buffer that the link thread serialized, handed over without a copy.
#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <ros/message_traits.h>
#include <ros/serialization.h>
#include <ros/service_traits.h>

#include "ros-link/camera_info.h"
#include "ros-link/topic_messages.h"

namespace ros_link::rosraw {

// A subscribed message: its body's length and its first bytes.
template <class Tag>
struct TopicBody {
  static constexpr size_t kHead = 16;  // the longest body decoded
  uint32_t length = 0;
  std::array<uint8_t, kHead> head{};
  std::span<const uint8_t> head_bytes() const { return {head.data(), std::min<size_t>(length, kHead)}; }
};
struct ClockModelTag {
  static constexpr const TopicType& type = kTriggerClockModelType;
};
struct FrameOffsetTag {
  static constexpr const TopicType& type = kUInt64Type;
};
using ClockModelBody = TopicBody<ClockModelTag>;
using FrameOffsetBody = TopicBody<FrameOffsetTag>;

// A sensor_msgs/Image already serialized with its u32 length in front.
struct FramedImage {
  std::shared_ptr<const std::vector<uint8_t>> framed;
};
inline constexpr std::string_view kImageMd5 = "060021388200f6f0f447d0fcd9c64743";
inline constexpr std::string_view kImageType = "sensor_msgs/Image";
inline constexpr std::string_view kImageDefinition =
    "std_msgs/Header header\n"
    "uint32 height\n"
    "uint32 width\n"
    "string encoding\n"
    "uint8 is_bigendian\n"
    "uint32 step\n"
    "uint8[] data\n"
    "\n"
    "================================================================================\n"
    "MSG: std_msgs/Header\n"
    "uint32 seq\n"
    "time stamp\n"
    "string frame_id\n";

// sensor_msgs/SetCameraInfo: the request decoded on arrival, the answer
// always success with an empty status message (a failed call gets roscpp's
// failure status instead).
struct CameraInfoRequest {
  std::optional<RosCameraInfo> info;  // absent when the body did not decode
};
struct CameraInfoResponse {};

}  // namespace ros_link::rosraw

namespace ros_link::rosraw {

// A roscpp trait that answers with one fixed text (NUL-terminated literal).
template <class M, const std::string_view& text>
struct FixedText {
  static const char* value() { return text.data(); }
  static const char* value(const M&) { return value(); }
};

inline constexpr std::string_view kCameraInfoRequestType = "sensor_msgs/SetCameraInfoRequest";
inline constexpr std::string_view kCameraInfoResponseType = "sensor_msgs/SetCameraInfoResponse";

}  // namespace ros_link::rosraw

namespace ros::message_traits {

using ros_link::rosraw::FixedText;

// A topic's texts are members of its TopicType, which clang 14 does not
// take as template arguments: these traits read them directly.
template <class Tag>
struct MD5Sum<ros_link::rosraw::TopicBody<Tag>> {
  static const char* value() { return Tag::type.md5sum.data(); }
  static const char* value(const ros_link::rosraw::TopicBody<Tag>&) { return value(); }
};
template <class Tag>
struct DataType<ros_link::rosraw::TopicBody<Tag>> {
  static const char* value() { return Tag::type.name.data(); }
  static const char* value(const ros_link::rosraw::TopicBody<Tag>&) { return value(); }
};
template <class Tag>
struct Definition<ros_link::rosraw::TopicBody<Tag>> {
  static const char* value() { return Tag::type.definition.data(); }
  static const char* value(const ros_link::rosraw::TopicBody<Tag>&) { return value(); }
};

template <>
struct MD5Sum<ros_link::rosraw::FramedImage> : FixedText<ros_link::rosraw::FramedImage, ros_link::rosraw::kImageMd5> {};
template <>
struct DataType<ros_link::rosraw::FramedImage>
    : FixedText<ros_link::rosraw::FramedImage, ros_link::rosraw::kImageType> {};
template <>
struct Definition<ros_link::rosraw::FramedImage>
    : FixedText<ros_link::rosraw::FramedImage, ros_link::rosraw::kImageDefinition> {};

template <>
struct DataType<ros_link::rosraw::CameraInfoRequest>
    : FixedText<ros_link::rosraw::CameraInfoRequest, ros_link::rosraw::kCameraInfoRequestType> {};
template <>
struct DataType<ros_link::rosraw::CameraInfoResponse>
    : FixedText<ros_link::rosraw::CameraInfoResponse, ros_link::rosraw::kCameraInfoResponseType> {};

}  // namespace ros::message_traits

// Both halves name the one service (roscpp compares their md5sums as
// pointers: the same constant for both).
namespace ros::service_traits {

using ros_link::rosraw::FixedText;

template <>
struct MD5Sum<ros_link::rosraw::CameraInfoRequest>
    : FixedText<ros_link::rosraw::CameraInfoRequest, ros_link::kSetCameraInfoMd5> {};
template <>
struct MD5Sum<ros_link::rosraw::CameraInfoResponse>
    : FixedText<ros_link::rosraw::CameraInfoResponse, ros_link::kSetCameraInfoMd5> {};
template <>
struct DataType<ros_link::rosraw::CameraInfoRequest>
    : FixedText<ros_link::rosraw::CameraInfoRequest, ros_link::kSetCameraInfoType> {};
template <>
struct DataType<ros_link::rosraw::CameraInfoResponse>
    : FixedText<ros_link::rosraw::CameraInfoResponse, ros_link::kSetCameraInfoType> {};

}  // namespace ros::service_traits

namespace ros::serialization {

template <class Tag>
struct Serializer<ros_link::rosraw::TopicBody<Tag>> {
  template <typename Stream>
  static void read(Stream& stream, ros_link::rosraw::TopicBody<Tag>& m) {
    m.length = stream.getLength();
    std::copy_n(stream.getData(), std::min<size_t>(m.length, m.head.size()), m.head.begin());
    stream.advance(m.length);
  }
  template <typename Stream>
  static void write(Stream&, const ros_link::rosraw::TopicBody<Tag>&) {}
  static uint32_t serializedLength(const ros_link::rosraw::TopicBody<Tag>&) { return 0; }
};

template <>
struct Serializer<ros_link::rosraw::CameraInfoRequest> {
  template <typename Stream>
  static void read(Stream& stream, ros_link::rosraw::CameraInfoRequest& m) {
    const uint32_t length = stream.getLength();
    auto decoded = ros_link::decode_camera_info_request({stream.getData(), length});
    if (decoded) m.info = std::move(decoded).value();
    stream.advance(length);
  }
  template <typename Stream>
  static void write(Stream&, const ros_link::rosraw::CameraInfoRequest&) {}
  static uint32_t serializedLength(const ros_link::rosraw::CameraInfoRequest&) { return 0; }
};

// success = 1, status_message = ""
template <>
struct Serializer<ros_link::rosraw::CameraInfoResponse> {
  template <typename Stream>
  static void write(Stream& stream, const ros_link::rosraw::CameraInfoResponse&) {
    stream.next(static_cast<uint8_t>(1));
    stream.next(static_cast<uint32_t>(0));
  }
  template <typename Stream>
  static void read(Stream&, ros_link::rosraw::CameraInfoResponse&) {}
  static uint32_t serializedLength(const ros_link::rosraw::CameraInfoResponse&) { return 5; }
};

// The image is serialized already: roscpp sends the link thread's buffer.
template <>
inline SerializedMessage serializeMessage<ros_link::rosraw::FramedImage>(const ros_link::rosraw::FramedImage& image) {
  auto keep = image.framed;
  SerializedMessage m;
  m.buf = boost::shared_array<uint8_t>(const_cast<uint8_t*>(keep->data()), [keep](uint8_t*) {});
  m.num_bytes = keep->size();
  m.message_start = m.buf.get() + 4;
  return m;
}

}  // namespace ros::serialization
