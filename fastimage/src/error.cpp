/*
 * Gives each error kind its text in three forms: a fixed name per tag, the message for Msg, and
 * for IppStatusError the library's own wording of the status code.
 */
#include "fastimage/error.h"

#include "common/debug_text.h"
#include "imgprim/imgprim.h"

namespace fastimage {

const char* kind_name(FastImageErrorKind::Tag tag) {
  using T = FastImageErrorKind::Tag;
  switch (tag) {
    case T::Msg:
      return "Msg";
    case T::IppStatusError:
      return "IppStatusError";
    case T::MismatchedTypes:
      return "MismatchedTypes";
    case T::NoFastImageImplementation:
      return "NoFastImageImplementation";
    case T::MomentStateNotInitialized:
      return "MomentStateNotInitialized";
    case T::NotImplemented:
      return "NotImplemented";
    case T::UnsupportedDataType:
      return "UnsupportedDataType";
    case T::UnsupportedChannelType:
      return "UnsupportedChannelType";
    case T::FailedAlloc:
      return "FailedAlloc";
    case T::MismatchedCompileRuntimeVersions:
      return "MismatchedCompileRuntimeVersions";
  }
  // Reached for a tag value the switch does not list.
  return "Unknown";
}

FastImageErrorKind::FastImageErrorKind(Tag tag) : tag_(tag) {}

// Msg keeps its text; the status field is 0 and is not read for this kind.
FastImageErrorKind FastImageErrorKind::msg(std::string text) { return {Tag::Msg, std::move(text), 0}; }

FastImageErrorKind FastImageErrorKind::ipp_status(int32_t status) { return {Tag::IppStatusError, {}, status}; }

std::string FastImageErrorKind::display() const {
  switch (tag_) {
    case Tag::Msg:
      return text_;
    case Tag::IppStatusError:
      return std::string("IppStatusError: ") + imgprim::status_text(status_);
    default:
      return kind_name(tag_);
  }
}

// Unlike display(), an IppStatusError gives just its kind name here, not the status text.
std::string FastImageErrorKind::description() const { return tag_ == Tag::Msg ? text_ : kind_name(tag_); }

std::string FastImageErrorKind::debug() const {
  switch (tag_) {
    case Tag::Msg:
      // The Msg text goes through q2::debug_str, while the IppStatusError form shows the raw
      // status number instead of its text.
      return "Msg(" + q2::debug_str(text_) + ")";
    case Tag::IppStatusError:
      return "IppStatusError(" + std::to_string(status_) + ")";
    default:
      return kind_name(tag_);
  }
}

}  // namespace fastimage
