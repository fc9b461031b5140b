/*
 * Gives the demosaic statuses and conversion errors their text. A status number is looked up in a
 * name table, and a DemosaicError keeps that name as its description. ConversionErrorKind prints
 * each variant either plainly for display, or in a debug form that wraps the payload in the
 * variant's name.
 */
#include "convert-image/conversion_error.h"

#include <array>

#include "common/debug_text.h"
#include "common/overload.h"

namespace convert_image {
namespace {

// Index i holds the name of status -i.
constexpr std::array<const char*, 40> kStatusNames = {
    "DC1394_SUCCESS",
    "DC1394_FAILURE",
    "DC1394_NOT_A_CAMERA",
    "DC1394_FUNCTION_NOT_SUPPORTED",
    "DC1394_CAMERA_NOT_INITIALIZED",
    "DC1394_MEMORY_ALLOCATION_FAILURE",
    "DC1394_TAGGED_REGISTER_NOT_FOUND",
    "DC1394_NO_ISO_CHANNEL",
    "DC1394_NO_BANDWIDTH",
    "DC1394_IOCTL_FAILURE",
    "DC1394_CAPTURE_IS_NOT_SET",
    "DC1394_CAPTURE_IS_RUNNING",
    "DC1394_RAW1394_FAILURE",
    "DC1394_FORMAT7_ERROR_FLAG_1",
    "DC1394_FORMAT7_ERROR_FLAG_2",
    "DC1394_INVALID_ARGUMENT_VALUE",
    "DC1394_REQ_VALUE_OUTSIDE_RANGE",
    "DC1394_INVALID_FEATURE",
    "DC1394_INVALID_VIDEO_FORMAT",
    "DC1394_INVALID_VIDEO_MODE",
    "DC1394_INVALID_FRAMERATE",
    "DC1394_INVALID_TRIGGER_MODE",
    "DC1394_INVALID_TRIGGER_SOURCE",
    "DC1394_INVALID_ISO_SPEED",
    "DC1394_INVALID_IIDC_VERSION",
    "DC1394_INVALID_COLOR_CODING",
    "DC1394_INVALID_COLOR_FILTER",
    "DC1394_INVALID_CAPTURE_POLICY",
    "DC1394_INVALID_ERROR_CODE",
    "DC1394_INVALID_BAYER_METHOD",
    "DC1394_INVALID_VIDEO1394_DEVICE",
    "DC1394_INVALID_OPERATION_MODE",
    "DC1394_INVALID_TRIGGER_POLARITY",
    "DC1394_INVALID_FEATURE_MODE",
    "DC1394_INVALID_LOG_TYPE",
    "DC1394_INVALID_BYTE_ORDER",
    "DC1394_INVALID_STEREO_METHOD",
    "DC1394_BASLER_NO_MORE_SFF_CHUNKS",
    "DC1394_BASLER_CORRUPTED_SFF_CHUNK",
    "DC1394_BASLER_UNKNOWN_SFF_CHUNK",
};

}  // namespace

std::string DemosaicStatus::name() const {
  // Library statuses are zero or negative, so -code indexes the table: -15 gives index 15,
  // DC1394_INVALID_ARGUMENT_VALUE. The range test runs before negating, so no code it lets through
  // overflows when negated. Positive codes and codes at or below -40 print as the number.
  if (code <= 0 && code > -static_cast<int32_t>(kStatusNames.size())) return kStatusNames[-code];
  return std::to_string(code);
}

DemosaicError DemosaicError::from_status(int32_t code) {
  DemosaicStatus s{code};
  // descr is set to the status's name, so displaying a BayerError shows that name.
  return DemosaicError{s, s.name()};
}

std::string DemosaicError::debug() const {
  // The name is written bare, while descr goes through debug_str and so comes out quoted and
  // escaped.
  return "Error { e: " + e.name() + ", descr: " + q2::debug_str(descr) + " }";
}

std::string ConversionErrorKind::display() const {
  // Display gives only the payload's text with no variant name; an IoError uses its own display.
  return std::visit(q2::Overload{
                        [](const Msg& m) { return m.text; },
                        [](const IoError& e) { return e.error.display(); },
                        [](const BayerError& e) { return e.error.descr; },
                        [](const ConvertImageError& e) { return e.text; },
                    },
                    v_);
}

std::string ConversionErrorKind::debug() const {
  // Text payloads are quoted through debug_str, and nested errors print their own debug form.
  return std::visit(q2::Overload{
                        [](const Msg& m) { return "Msg(" + q2::debug_str(m.text) + ")"; },
                        [](const IoError& e) { return "IoError(" + e.error.debug() + ")"; },
                        [](const BayerError& e) { return "BayerError(" + e.error.debug() + ")"; },
                        [](const ConvertImageError& e) { return "ConvertImageError(" + q2::debug_str(e.text) + ")"; },
                    },
                    v_);
}

}  // namespace convert_image
