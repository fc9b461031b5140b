#include "app/error/tarsio_error.h"

#include "common/debug_text.h"

namespace app {
namespace {

const char* send_failure_text(q2::SendFailure f) {
  return f == q2::SendFailure::Full ? "sending on a full channel" : "sending on a closed channel";
}

const char kSetLogger[] = "attempted to set a logger after the logging system was already initialized";

// The display text, or with `describe` the description.
std::string text_of(const TarsioErrorKind::Variant& v, bool describe) {
  return std::visit(
      [describe](const auto& k) -> std::string {
        using K = std::decay_t<decltype(k)>;
        if constexpr (requires { k.inner; }) {
          return describe ? k.inner.description() : k.inner.display();
        } else if constexpr (requires { k.error.description(); }) {
          return describe ? k.error.description() : k.error.display();
        } else if constexpr (requires { k.error; }) {
          return k.error.display();  // no description of its own
        } else if constexpr (std::is_same_v<K, kind::Msg>) {
          return k.text;
        } else if constexpr (std::is_same_v<K, kind::TarsioError>) {
          return describe ? "TarsioError" : "TarsioError: " + k.text;
        } else if constexpr (std::is_same_v<K, kind::RecvError>) {
          return "receiving on a closed channel";
        } else if constexpr (std::is_same_v<K, kind::MpscTrySendFrameError>) {
          return send_failure_text(k.failure);
        } else {
          static_assert(std::is_same_v<K, kind::LogSetLoggerError>);
          return kSetLogger;
        }
      },
      v);
}

}  // namespace

std::string TarsioErrorKind::display() const { return text_of(v_, false); }

std::string TarsioErrorKind::description() const { return text_of(v_, true); }

// The kind's name, with its payload's debug form in parentheses.
std::string TarsioErrorKind::debug() const {
  return std::visit(
      [](const auto& k) -> std::string {
        using K = std::decay_t<decltype(k)>;
        std::string name = K::name;
        if constexpr (requires { k.inner; }) {
          return name + "(" + k.inner.debug() + ")";
        } else if constexpr (requires { k.error; }) {
          return name + "(" + k.error.debug() + ")";
        } else if constexpr (requires { k.text; }) {
          return name + "(" + q2::debug_str(k.text) + ")";
        } else if constexpr (std::is_same_v<K, kind::MpscTrySendFrameError>) {
          return name + (k.failure == q2::SendFailure::Full ? "(Full(..))" : "(Disconnected(..))");
        } else {
          return name;
        }
      },
      v_);
}

const q2::ErrorBase* TarsioErrorKind::source() const {
  // Of the wrapped system errors only a .env failure names a cause of its
  // own (the I/O error behind it); I/O, receive and JSON errors name none.
  if (auto* k = get<kind::DotenvError>()) return k->error.source();
  return nullptr;
}

}  // namespace app
