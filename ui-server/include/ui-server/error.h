#pragma once
// PavoBackendError: the UI backend's error (kind Msg with a text, or
// HttpError wrapping an error of the HTTP server), in the common error shape.
#include <memory>
#include <string>

#include "common/error_chain.h"

namespace ui_server {

struct PavoBackendErrorKind {
  enum class Tag { Msg, HttpError };

  Tag tag = Tag::Msg;
  std::string msg;                            // Msg
  std::shared_ptr<const q2::ErrorBase> http;  // HttpError

  static PavoBackendErrorKind message(std::string text) { return {Tag::Msg, std::move(text), nullptr}; }
  static PavoBackendErrorKind http_error(std::shared_ptr<const q2::ErrorBase> e) {
    return {Tag::HttpError, {}, std::move(e)};
  }

  // Msg: the text; HttpError: the HTTP error's own display / description.
  std::string display() const;
  std::string description() const;
  // Msg("text") or HttpError(<the HTTP error's debug form>)
  std::string debug() const;
  // The wrapped HTTP error's own cause.
  const q2::ErrorBase* source() const;
};

using PavoBackendError = q2::ChainedError<PavoBackendErrorKind>;

// Kind Msg with a fresh chain state (stack trace when asked for).
inline PavoBackendError from_message(std::string text) {
  return PavoBackendError(PavoBackendErrorKind::message(std::move(text)));
}
inline PavoBackendError from_kind(PavoBackendErrorKind kind) { return PavoBackendError(std::move(kind)); }

}  // namespace ui_server
