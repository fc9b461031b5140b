#pragma once
// Message and service types of the link's own topics and service, as roscpp
// sees them: the identities (md5sum, type, definition) are constants and the
// bodies are handled as bytes by the link's own code, so no generated
// message header is needed.
//
// Subscribed bodies keep their length and first bytes and are decoded in
// the callback (image-tracker/ros/topic_messages.h); a calibration request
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

#include "image-tracker/ros/camera_info.h"
#include "image-tracker/ros/topic_messages.h"

namespace image_tracker::rosraw {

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

}  // namespace image_tracker::rosraw

namespace image_tracker::rosraw {

// A roscpp trait that answers with one fixed text (NUL-terminated literal).
template <class M, const std::string_view& text>
struct FixedText {
  static const char* value() { return text.data(); }
  static const char* value(const M&) { return value(); }
};

inline constexpr std::string_view kCameraInfoRequestType = "sensor_msgs/SetCameraInfoRequest";
inline constexpr std::string_view kCameraInfoResponseType = "sensor_msgs/SetCameraInfoResponse";

}  // namespace image_tracker::rosraw

namespace ros::message_traits {

using image_tracker::rosraw::FixedText;

template <class Tag>
struct MD5Sum<image_tracker::rosraw::TopicBody<Tag>>
    : FixedText<image_tracker::rosraw::TopicBody<Tag>, Tag::type.md5sum> {};
template <class Tag>
struct DataType<image_tracker::rosraw::TopicBody<Tag>>
    : FixedText<image_tracker::rosraw::TopicBody<Tag>, Tag::type.name> {};
template <class Tag>
struct Definition<image_tracker::rosraw::TopicBody<Tag>>
    : FixedText<image_tracker::rosraw::TopicBody<Tag>, Tag::type.definition> {};

template <>
struct MD5Sum<image_tracker::rosraw::FramedImage>
    : FixedText<image_tracker::rosraw::FramedImage, image_tracker::rosraw::kImageMd5> {};
template <>
struct DataType<image_tracker::rosraw::FramedImage>
    : FixedText<image_tracker::rosraw::FramedImage, image_tracker::rosraw::kImageType> {};
template <>
struct Definition<image_tracker::rosraw::FramedImage>
    : FixedText<image_tracker::rosraw::FramedImage, image_tracker::rosraw::kImageDefinition> {};

template <>
struct DataType<image_tracker::rosraw::CameraInfoRequest>
    : FixedText<image_tracker::rosraw::CameraInfoRequest, image_tracker::rosraw::kCameraInfoRequestType> {};
template <>
struct DataType<image_tracker::rosraw::CameraInfoResponse>
    : FixedText<image_tracker::rosraw::CameraInfoResponse, image_tracker::rosraw::kCameraInfoResponseType> {};

}  // namespace ros::message_traits

// Both halves name the one service (roscpp compares their md5sums as
// pointers: the same constant for both).
namespace ros::service_traits {

using image_tracker::rosraw::FixedText;

template <>
struct MD5Sum<image_tracker::rosraw::CameraInfoRequest>
    : FixedText<image_tracker::rosraw::CameraInfoRequest, image_tracker::kSetCameraInfoMd5> {};
template <>
struct MD5Sum<image_tracker::rosraw::CameraInfoResponse>
    : FixedText<image_tracker::rosraw::CameraInfoResponse, image_tracker::kSetCameraInfoMd5> {};
template <>
struct DataType<image_tracker::rosraw::CameraInfoRequest>
    : FixedText<image_tracker::rosraw::CameraInfoRequest, image_tracker::kSetCameraInfoType> {};
template <>
struct DataType<image_tracker::rosraw::CameraInfoResponse>
    : FixedText<image_tracker::rosraw::CameraInfoResponse, image_tracker::kSetCameraInfoType> {};

}  // namespace ros::service_traits

namespace ros::serialization {

template <class Tag>
struct Serializer<image_tracker::rosraw::TopicBody<Tag>> {
  template <typename Stream>
  static void read(Stream& stream, image_tracker::rosraw::TopicBody<Tag>& m) {
    m.length = stream.getLength();
    std::copy_n(stream.getData(), std::min<size_t>(m.length, m.head.size()), m.head.begin());
    stream.advance(m.length);
  }
  template <typename Stream>
  static void write(Stream&, const image_tracker::rosraw::TopicBody<Tag>&) {}
  static uint32_t serializedLength(const image_tracker::rosraw::TopicBody<Tag>&) { return 0; }
};

template <>
struct Serializer<image_tracker::rosraw::CameraInfoRequest> {
  template <typename Stream>
  static void read(Stream& stream, image_tracker::rosraw::CameraInfoRequest& m) {
    const uint32_t length = stream.getLength();
    auto decoded = image_tracker::decode_camera_info_request({stream.getData(), length});
    if (decoded) m.info = std::move(decoded).value();
    stream.advance(length);
  }
  template <typename Stream>
  static void write(Stream&, const image_tracker::rosraw::CameraInfoRequest&) {}
  static uint32_t serializedLength(const image_tracker::rosraw::CameraInfoRequest&) { return 0; }
};

// success = 1, status_message = ""
template <>
struct Serializer<image_tracker::rosraw::CameraInfoResponse> {
  template <typename Stream>
  static void write(Stream& stream, const image_tracker::rosraw::CameraInfoResponse&) {
    stream.next(static_cast<uint8_t>(1));
    stream.next(static_cast<uint32_t>(0));
  }
  template <typename Stream>
  static void read(Stream&, image_tracker::rosraw::CameraInfoResponse&) {}
  static uint32_t serializedLength(const image_tracker::rosraw::CameraInfoResponse&) { return 5; }
};

// The image is serialized already: roscpp sends the link thread's buffer.
template <>
inline SerializedMessage serializeMessage<image_tracker::rosraw::FramedImage>(
    const image_tracker::rosraw::FramedImage& image) {
  auto keep = image.framed;
  SerializedMessage m;
  m.buf = boost::shared_array<uint8_t>(const_cast<uint8_t*>(keep->data()), [keep](uint8_t*) {});
  m.num_bytes = keep->size();
  m.message_start = m.buf.get() + 4;
  return m;
}

}  // namespace ros::serialization
