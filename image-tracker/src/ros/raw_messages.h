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
inline constexpr const char* kImageMd5 = "060021388200f6f0f447d0fcd9c64743";
inline constexpr const char* kImageType = "sensor_msgs/Image";
inline constexpr const char* kImageDefinition =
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

namespace ros::message_traits {

template <class Tag>
struct MD5Sum<image_tracker::rosraw::TopicBody<Tag>> {
  static const char* value() { return Tag::type.md5sum.data(); }
  static const char* value(const image_tracker::rosraw::TopicBody<Tag>&) { return value(); }
};
template <class Tag>
struct DataType<image_tracker::rosraw::TopicBody<Tag>> {
  static const char* value() { return Tag::type.name.data(); }
  static const char* value(const image_tracker::rosraw::TopicBody<Tag>&) { return value(); }
};
template <class Tag>
struct Definition<image_tracker::rosraw::TopicBody<Tag>> {
  static const char* value() { return Tag::type.definition.data(); }
  static const char* value(const image_tracker::rosraw::TopicBody<Tag>&) { return value(); }
};

template <>
struct MD5Sum<image_tracker::rosraw::FramedImage> {
  static const char* value() { return image_tracker::rosraw::kImageMd5; }
  static const char* value(const image_tracker::rosraw::FramedImage&) { return value(); }
};
template <>
struct DataType<image_tracker::rosraw::FramedImage> {
  static const char* value() { return image_tracker::rosraw::kImageType; }
  static const char* value(const image_tracker::rosraw::FramedImage&) { return value(); }
};
template <>
struct Definition<image_tracker::rosraw::FramedImage> {
  static const char* value() { return image_tracker::rosraw::kImageDefinition; }
  static const char* value(const image_tracker::rosraw::FramedImage&) { return value(); }
};

template <>
struct DataType<image_tracker::rosraw::CameraInfoRequest> {
  static const char* value() { return "sensor_msgs/SetCameraInfoRequest"; }
  static const char* value(const image_tracker::rosraw::CameraInfoRequest&) { return value(); }
};
template <>
struct DataType<image_tracker::rosraw::CameraInfoResponse> {
  static const char* value() { return "sensor_msgs/SetCameraInfoResponse"; }
  static const char* value(const image_tracker::rosraw::CameraInfoResponse&) { return value(); }
};

}  // namespace ros::message_traits

namespace ros::service_traits {

// One pointer for both halves: roscpp compares the two md5sums as pointers.
template <>
struct MD5Sum<image_tracker::rosraw::CameraInfoRequest> {
  static const char* value() { return image_tracker::kSetCameraInfoMd5.data(); }
  static const char* value(const image_tracker::rosraw::CameraInfoRequest&) { return value(); }
};
template <>
struct MD5Sum<image_tracker::rosraw::CameraInfoResponse> {
  static const char* value() { return image_tracker::kSetCameraInfoMd5.data(); }
  static const char* value(const image_tracker::rosraw::CameraInfoResponse&) { return value(); }
};
template <>
struct DataType<image_tracker::rosraw::CameraInfoRequest> {
  static const char* value() { return image_tracker::kSetCameraInfoType.data(); }
  static const char* value(const image_tracker::rosraw::CameraInfoRequest&) { return value(); }
};
template <>
struct DataType<image_tracker::rosraw::CameraInfoResponse> {
  static const char* value() { return image_tracker::kSetCameraInfoType.data(); }
  static const char* value(const image_tracker::rosraw::CameraInfoResponse&) { return value(); }
};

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
