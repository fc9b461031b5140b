/*
 * Renders FirehoseErrorKind as text: display gives the plain message, debug gives a form that
 * names the variant, and source exposes the backend error's cause so that the error chain can be
 * followed.
 */
#include "live-view/firehose_error.h"

#include "common/debug_text.h"
#include "common/overload.h"

namespace live_view {

std::string FirehoseErrorKind::display() const {
  return std::visit(q2::Overload{
                        [](const Msg& m) { return m.text; },
                        [](const PavoBackendError& p) { return p.inner.display(); },
                        [](const RecvError&) { return std::string("receiving on a closed channel"); },
                        [](const UnknownPath&) { return std::string("UnknownPath"); },
                    },
                    v_);
}

std::string FirehoseErrorKind::debug() const {
  // A Msg's text is passed through debug_str, and a backend error nests the backend's own debug
  // form.
  return std::visit(q2::Overload{
                        [](const Msg& m) { return "Msg(" + q2::debug_str(m.text) + ")"; },
                        [](const PavoBackendError& p) { return "PavoBackendError(" + p.inner.debug() + ")"; },
                        [](const RecvError&) { return std::string("RecvError(RecvError)"); },
                        [](const UnknownPath&) { return std::string("UnknownPath"); },
                    },
                    v_);
}

const q2::ErrorBase* FirehoseErrorKind::source() const {
  // Only a backend error has a cause; every other kind ends the chain with nullptr.
  auto* p = get<PavoBackendError>();
  return p ? p->inner.source() : nullptr;
}

}  // namespace live_view
