/*
 * Renders a CameraErrorKind as text by visiting its variant with one lambda per kind, in three
 * forms: display for messages shown to users, description for a shorter text, and debug, which
 * names the kind and wraps its payload. The IoError and Utf8Error kinds defer to the matching
 * method of the error they wrap.
 */
#include "camera/camera_error.h"

#include "common/debug_text.h"
#include "common/overload.h"

namespace camera {
namespace {

// Shared by display and description, so both give the same text for SetLoggerError and RecvError.
constexpr const char* kSetLogger = "attempted to set a logger after the logging system was already initialized";
constexpr const char* kRecv = "receiving on a closed channel";

}  // namespace

std::string CameraErrorKind::display() const {
  // Msg gives its text unchanged and CI2Error its text after a "CI2Error: " prefix; kinds without
  // payload give a fixed text, e.g. Timeout gives "Timeout".
  return std::visit(q2::Overload{
                        [](const Msg& m) { return m.text; },
                        [](const IoError& e) { return e.error.display(); },
                        [](const SetLoggerError&) { return std::string(kSetLogger); },
                        [](const Utf8Error& e) { return e.error.display(); },
                        [](const RecvError&) { return std::string(kRecv); },
                        [](const SingleFrameError&) { return std::string("SingleFrameError"); },
                        [](const CI2Error& e) { return "CI2Error: " + e.text; },
                        [](const Timeout&) { return std::string("Timeout"); },
                    },
                    v_);
}

std::string CameraErrorKind::description() const {
  // Differs from display only for CI2Error, which drops its text and gives just "CI2Error".
  return std::visit(q2::Overload{
                        [](const Msg& m) { return m.text; },
                        [](const IoError& e) { return e.error.description(); },
                        [](const SetLoggerError&) { return std::string(kSetLogger); },
                        [](const Utf8Error& e) { return e.error.description(); },
                        [](const RecvError&) { return std::string(kRecv); },
                        [](const SingleFrameError&) { return std::string("SingleFrameError"); },
                        [](const CI2Error&) { return std::string("CI2Error"); },
                        [](const Timeout&) { return std::string("Timeout"); },
                    },
                    v_);
}

std::string CameraErrorKind::debug() const {
  // Texts go through q2::debug_str inside the kind's name, as in Msg("expected stream grabber");
  // the fixed texts for SetLoggerError and RecvError repeat the kind's name in a nested form.
  return std::visit(q2::Overload{
                        [](const Msg& m) { return "Msg(" + q2::debug_str(m.text) + ")"; },
                        [](const IoError& e) { return "IoError(" + e.error.debug() + ")"; },
                        [](const SetLoggerError&) { return std::string("SetLoggerError(SetLoggerError(()))"); },
                        [](const Utf8Error& e) { return "Utf8Error(" + e.error.debug() + ")"; },
                        [](const RecvError&) { return std::string("RecvError(RecvError)"); },
                        [](const SingleFrameError&) { return std::string("SingleFrameError"); },
                        [](const CI2Error& e) { return "CI2Error(" + q2::debug_str(e.text) + ")"; },
                        [](const Timeout&) { return std::string("Timeout"); },
                    },
                    v_);
}

}  // namespace camera
