#pragma once
// FirehoseError: why the live view stopped, in the common error shape.
//   Msg            the text ("firehose_callback_tx lost")
//   PavoBackendError  a picture could not be encoded (the backend error's text)
//   RecvError      "receiving on a closed channel" (the live-frame queue closed)
//   UnknownPath    "UnknownPath" (a stream outside the events prefix)
#include <string>
#include <variant>

#include "common/error_chain.h"
#include "ui-server/error.h"

namespace live_view {

class FirehoseErrorKind {
 public:
  struct Msg {
    std::string text;
  };
  struct PavoBackendError {
    ui_server::PavoBackendErrorKind inner;
  };
  struct RecvError {};
  struct UnknownPath {};
  using Value = std::variant<Msg, PavoBackendError, RecvError, UnknownPath>;
  enum class Tag { Msg, PavoBackendError, RecvError, UnknownPath };

  template <class K, class = std::enable_if_t<std::is_constructible_v<Value, K>>>
  FirehoseErrorKind(K k) : v_(std::move(k)) {}

  // A backend error taken over whole (its inner error and trace are kept).
  static FirehoseErrorKind wrap(ui_server::PavoBackendErrorKind k) { return PavoBackendError{std::move(k)}; }

  Tag tag() const { return static_cast<Tag>(v_.index()); }
  template <class K>
  const K* get() const {
    return std::get_if<K>(&v_);
  }

  std::string display() const;
  std::string description() const { return display(); }
  // Msg("..."), PavoBackendError(Msg("...")), RecvError(RecvError), UnknownPath
  std::string debug() const;
  const q2::ErrorBase* source() const;

 private:
  Value v_;
};

using FirehoseError = q2::ChainedError<FirehoseErrorKind>;

}  // namespace live_view
