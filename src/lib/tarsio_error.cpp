/*
 * Renders TarsioErrorKind's variant in three ways by visiting v_ with one lambda per kind:
 * display, description, and debug, which wraps the content in the kind's name. Wrapped errors
 * delegate to the same rendering of the error they hold, while the channel and logger kinds use
 * fixed texts. source reports a cause only for a .env failure.
 */
#include "tarsio/tarsio_error.h"

#include "common/debug_text.h"

namespace tarsio {
namespace {

// Inherits every lambda's call operator, so one object overloads on all the variant's kinds;
// std::visit needs a match for each kind, so a new kind without a lambda here does not compile.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

// Any failure other than Full is reported as a closed channel.
const char* send_failure_text(q2::SendFailure f) {
  return f == q2::SendFailure::Full ? "sending on a full channel" : "sending on a closed channel";
}

// Shared by display and description so that both give the same text.
const char kSetLogger[] = "attempted to set a logger after the logging system was already initialized";

}  // namespace

// A TarsioError kind shows as "TarsioError: " followed by its text, while a Msg kind shows its
// bare text.
std::string TarsioErrorKind::display() const {
  return std::visit(
      Overloaded{
          [](const kind::Msg& k) { return k.text; },
          [](const kind::PavoBackendError& k) { return k.inner.display(); },
          [](const kind::Ci2Error& k) { return k.inner.display(); },
          [](const kind::ImageTracker& k) { return k.inner.display(); },
          [](const kind::ParseIntError& k) { return k.error.display(); },
          [](const kind::IoError& k) { return k.error.display(); },
          [](const kind::NulError& k) { return k.error.display(); },
          [](const kind::Utf8Error& k) { return k.error.display(); },
          [](const kind::RecvError&) { return std::string("receiving on a closed channel"); },
          [](const kind::JsonError& k) { return k.error.display(); },
          [](const kind::MpscTrySendFrameError& k) { return std::string(send_failure_text(k.failure)); },
          [](const kind::DotenvError& k) { return k.error.display(); },
          [](const kind::LogSetLoggerError&) { return std::string(kSetLogger); },
          [](const kind::TarsioError& k) { return "TarsioError: " + k.text; },
      },
      v_);
}

// Unlike display, a TarsioError kind gives only "TarsioError", without its text.
std::string TarsioErrorKind::description() const {
  return std::visit(
      Overloaded{
          [](const kind::Msg& k) { return k.text; },
          [](const kind::PavoBackendError& k) { return k.inner.description(); },
          [](const kind::Ci2Error& k) { return k.inner.description(); },
          [](const kind::ImageTracker& k) { return k.inner.description(); },
          [](const kind::ParseIntError& k) { return k.error.description(); },
          [](const kind::IoError& k) { return k.error.description(); },
          [](const kind::NulError& k) { return k.error.description(); },
          [](const kind::Utf8Error& k) { return k.error.description(); },
          [](const kind::RecvError&) { return std::string("receiving on a closed channel"); },
          [](const kind::JsonError& k) { return k.error.description(); },
          [](const kind::MpscTrySendFrameError& k) { return std::string(send_failure_text(k.failure)); },
          [](const kind::DotenvError& k) { return k.error.description(); },
          [](const kind::LogSetLoggerError&) { return std::string(kSetLogger); },
          [](const kind::TarsioError&) { return std::string("TarsioError"); },
      },
      v_);
}

// Texts are quoted through debug_str, and a send failure shows only Full(..) or Disconnected(..),
// with ".." in place of its content.
std::string TarsioErrorKind::debug() const {
  return std::visit(
      Overloaded{
          [](const kind::Msg& k) { return "Msg(" + q2::debug_str(k.text) + ")"; },
          [](const kind::PavoBackendError& k) { return "PavoBackendError(" + k.inner.debug() + ")"; },
          [](const kind::Ci2Error& k) { return "Ci2Error(" + k.inner.debug() + ")"; },
          [](const kind::ImageTracker& k) { return "ImageTracker(" + k.inner.debug() + ")"; },
          [](const kind::ParseIntError& k) { return "ParseIntError(" + k.error.debug() + ")"; },
          [](const kind::IoError& k) { return "IoError(" + k.error.debug() + ")"; },
          [](const kind::NulError& k) { return "NulError(" + k.error.debug() + ")"; },
          [](const kind::Utf8Error& k) { return "Utf8Error(" + k.error.debug() + ")"; },
          [](const kind::RecvError&) { return std::string("RecvError"); },
          [](const kind::JsonError& k) { return "JsonError(" + k.error.debug() + ")"; },
          [](const kind::MpscTrySendFrameError& k) {
            return std::string("MpscTrySendFrameError(") +
                   (k.failure == q2::SendFailure::Full ? "Full(..)" : "Disconnected(..)") + ")";
          },
          [](const kind::DotenvError& k) { return "DotenvError(" + k.error.debug() + ")"; },
          [](const kind::LogSetLoggerError&) { return std::string("LogSetLoggerError"); },
          [](const kind::TarsioError& k) { return "TarsioError(" + q2::debug_str(k.text) + ")"; },
      },
      v_);
}

const q2::ErrorBase* TarsioErrorKind::source() const {
  // Of the wrapped system errors only a .env failure names a cause of its
  // own (the I/O error behind it); I/O, receive and JSON errors name none.
  if (auto* k = get<kind::DotenvError>()) return k->error.source();
  // Every other kind, wrapped backend errors included, reports no source.
  return nullptr;
}

}  // namespace tarsio
