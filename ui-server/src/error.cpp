/*
 * Text, description, debug form and cause of a PavoBackendErrorKind: the HttpError tag defers to
 * its http error, and any other tag uses msg.
 */
#include "ui-server/error.h"

#include "common/debug_text.h"

namespace ui_server {

std::string PavoBackendErrorKind::display() const {
  // A missing http error gives empty text and, in source, no cause.
  if (tag == Tag::HttpError) return http ? http->display() : std::string();
  return msg;
}

std::string PavoBackendErrorKind::description() const {
  if (tag == Tag::HttpError) return http ? http->description() : std::string();
  return msg;
}

std::string PavoBackendErrorKind::debug() const {
  if (tag == Tag::HttpError) return "HttpError(" + (http ? http->debug() : std::string()) + ")";
  return "Msg(" + q2::debug_str(msg) + ")";
}

const q2::ErrorBase* PavoBackendErrorKind::source() const {
  return tag == Tag::HttpError && http ? http->cause() : nullptr;
}

}  // namespace ui_server
