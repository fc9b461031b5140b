/*
 * Turns a CameraErrorKind into text in three forms by visiting its variant `v_` with one lambda
 * per alternative. `display` gives the readable message, `description` gives a shorter form, and
 * `debug` gives the alternative's name with its fields. Most unit alternatives map to fixed
 * strings. Utf8Error uses the same formatter in `display` and `description`.
 */
#include "camera-interface/camera_error.h"

#include "common/debug_text.h"

namespace ci2 {
namespace {

// Merges several lambdas into one callable, so std::visit picks the overload that matches the
// alternative it holds.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

using K = CameraErrorKind;

// A set error_len means a bad sequence inside the bytes; an unset one means the input ended
// mid-sequence. Example: valid_up_to 3 and error_len 2 give "invalid utf-8 sequence of 2 bytes
// from index 3".
std::string utf8_display(const K::Utf8Error& e) {
  if (e.error_len)
    return "invalid utf-8 sequence of " + std::to_string(*e.error_len) + " bytes from index " +
           std::to_string(e.valid_up_to);
  return "incomplete utf-8 byte sequence from index " + std::to_string(e.valid_up_to);
}

// Shared by display and description, so both forms read the same for these two kinds.
constexpr const char* kSetLogger =
    "attempted to set a logger after the logging system was already initialized";
constexpr const char* kRecv = "receiving on a closed channel";

}  // namespace

std::string CameraErrorKind::display() const {
  return std::visit(Overload{
                        [](const Msg& m) { return m.text; },
                        [](const IoError& e) { return e.error.display(); },
                        [](const SetLoggerError&) { return std::string(kSetLogger); },
                        [](const Utf8Error& e) { return utf8_display(e); },
                        [](const RecvError&) { return std::string(kRecv); },
                        [](const SingleFrameError&) { return std::string("SingleFrameError"); },
                        [](const CI2Error& e) { return "CI2Error: " + e.text; },
                        [](const Timeout&) { return std::string("Timeout"); },
                    },
                    v_);
}

// Differs from display only for IoError, which takes the inner error's description, and for
// CI2Error, which drops its text.
std::string CameraErrorKind::description() const {
  return std::visit(Overload{
                        [](const Msg& m) { return m.text; },
                        [](const IoError& e) { return e.error.description(); },
                        [](const SetLoggerError&) { return std::string(kSetLogger); },
                        [](const Utf8Error& e) { return utf8_display(e); },
                        [](const RecvError&) { return std::string(kRecv); },
                        [](const SingleFrameError&) { return std::string("SingleFrameError"); },
                        [](const CI2Error&) { return std::string("CI2Error"); },
                        [](const Timeout&) { return std::string("Timeout"); },
                    },
                    v_);
}

std::string CameraErrorKind::debug() const {
  return std::visit(
      Overload{
          [](const Msg& m) { return "Msg(" + q2::debug_str(m.text) + ")"; },
          [](const IoError& e) { return "IoError(" + e.error.debug() + ")"; },
          [](const SetLoggerError&) { return std::string("SetLoggerError(SetLoggerError(()))"); },
          [](const Utf8Error& e) {
            // An error_len of 2 prints "Some(2)"; an unset one prints "None".
            return "Utf8Error(Utf8Error { valid_up_to: " + std::to_string(e.valid_up_to) +
                   ", error_len: " +
                   (e.error_len ? "Some(" + std::to_string(*e.error_len) + ")" : std::string("None")) +
                   " })";
          },
          [](const RecvError&) { return std::string("RecvError(RecvError)"); },
          [](const SingleFrameError&) { return std::string("SingleFrameError"); },
          [](const CI2Error& e) { return "CI2Error(" + q2::debug_str(e.text) + ")"; },
          [](const Timeout&) { return std::string("Timeout"); },
      },
      v_);
}

}  // namespace ci2
