/*
 * Renders FMFErrorKind as text in three forms. display gives a Msg's text, an Io error's own
 * display, "already borrowed" for Cell, and the kind's name otherwise. description differs from
 * display only for Io, where the IoError's description is used. debug wraps the Msg text and the
 * Io payload, writes Cell(BorrowMutError) and names the rest.
 */
#include "fmf/fmf_error.h"

#include "common/debug_text.h"
#include "common/overload.h"

namespace fmf {
namespace {

using K = FMFErrorKind;

// Display and description of the kinds without payload: their name.
std::string plain(const K::Value& v) {
  // Indexed by the variant's index, so the order must match FMFErrorKind::Value.
  static const char* const kNames[] = {
      "Msg",          "Io", "Cell", "UnexpectedSize", "UnexpectedEncoding", "UnimplementedVersion", "PrematureFileEnd",
      "UnknownFormat"};
  return kNames[v.index()];
}

}  // namespace

std::string FMFErrorKind::display() const {
  return std::visit(q2::Overload{
                        [](const Msg& m) { return m.text; },
                        [](const Io& e) { return e.error.display(); },
                        [](const Cell&) { return std::string("already borrowed"); },
                        [this](const auto&) { return plain(v_); },
                    },
                    v_);
}

std::string FMFErrorKind::description() const {
  return std::visit(q2::Overload{
                        [](const Io& e) { return e.error.description(); },
                        [this](const auto&) { return display(); },
                    },
                    v_);
}

std::string FMFErrorKind::debug() const {
  return std::visit(q2::Overload{
                        [](const Msg& m) { return "Msg(" + q2::debug_str(m.text) + ")"; },
                        [](const Io& e) { return "Io(" + e.error.debug() + ")"; },
                        [](const Cell&) { return std::string("Cell(BorrowMutError)"); },
                        [this](const auto&) { return plain(v_); },
                    },
                    v_);
}

}  // namespace fmf
