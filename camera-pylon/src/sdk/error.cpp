/*
 * Renders SDK error codes and error kinds as text. debug_name names a shim result code, and
 * from_code turns a shim failure code into a kind. display and debug both visit the kind's
 * variant: display gives the message a user sees, and debug gives a structural dump. display uses
 * a wrapped error's own message or the kind's bare name, while debug puts each payload inside its
 * alternative's name and quotes text through q2::debug_str.
 */
#include "camera-pylon/sdk/error.h"

#include <fmt/format.h>

#include "common/debug_text.h"
#include "common/overload.h"

namespace camera_pylon::sdk {
namespace {

using q2::Overload;

using K = PylonErrorKind;

// Shows the nul position and every byte of the data, so position 2 in bytes 104, 105, 0 gives
// "NulError(2, [104, 105, 0])".
std::string nul_debug(const NulError& e) {
  return fmt::format("NulError({}, [{}])", e.position, fmt::join(e.bytes, ", "));
}

}  // namespace

std::string debug_name(ShimErrorCode code) {
  switch (code) {
    case ShimErrorCode::NO_ERROR:
      return "NO_ERROR";
    case ShimErrorCode::ERROR_ENUM_NOT_MATCHED:
      return "ERROR_ENUM_NOT_MATCHED";
    case ShimErrorCode::ERROR_CALLBACK_FAIL:
      return "ERROR_CALLBACK_FAIL";
    case ShimErrorCode::ERROR_NAME_NOT_FOUND:
      return "ERROR_NAME_NOT_FOUND";
    case ShimErrorCode::ERROR_NULL_POINTER:
      return "ERROR_NULL_POINTER";
    case ShimErrorCode::ERROR_PYLON_EXCEPTION:
      return "ERROR_PYLON_EXCEPTION";
  }
  // Reached for any value outside the named enumerators, so a code such as 9 still prints, as
  // "ShimErrorCode(9)".
  return fmt::format("ShimErrorCode({})", static_cast<uint32_t>(code));
}

// Maps the shim's numbers 1 to 4 to their matching kinds. Every other value, 5 and also 0, falls
// to PylonException, so a 0 passed here would also read as a PylonException.
PylonErrorKind PylonErrorKind::from_code(uint32_t code) {
  switch (code) {
    case 1:
      return EnumNotMatched{};
    case 2:
      return CallbackFail{};
    case 3:
      return NameNotFound{};
    case 4:
      return NullPointer{};
    default:
      return PylonException{};
  }
}

// Wrapped errors give their own display text, a nul error reports only its position, and the kinds
// without a payload print their bare name.
std::string PylonErrorKind::display() const {
  return std::visit(Overload{
                        [](const Msg& m) { return m.text; },
                        [](const ParseIntError& e) { return e.error.display(); },
                        [](const IoError& e) { return e.error.display(); },
                        [](const NulError& e) {
                          return fmt::format("nul byte found in provided data at position: {}", e.error.position);
                        },
                        [](const Utf8Error& e) { return e.error.display(); },
                        [](const EnumNotMatched&) { return std::string("EnumNotMatched"); },
                        [](const CallbackFail&) { return std::string("CallbackFail"); },
                        [](const NameNotFound&) { return std::string("NameNotFound"); },
                        [](const NullPointer&) { return std::string("NullPointer"); },
                        [](const PylonException&) { return std::string("PylonException"); },
                        [](const WrongNodeType& w) { return w.text; },
                    },
                    v_);
}

// Unlike display, wraps each payload in the name of its alternative, so a Msg becomes "Msg(" plus
// debug_str's quoting of its text plus ")". This keeps a Msg and a WrongNodeType with identical
// text apart.
std::string PylonErrorKind::debug() const {
  return std::visit(Overload{
                        [](const Msg& m) { return "Msg(" + q2::debug_str(m.text) + ")"; },
                        [](const ParseIntError& e) { return "ParseIntError(" + e.error.debug() + ")"; },
                        [](const IoError& e) { return "IoError(" + e.error.debug() + ")"; },
                        [](const NulError& e) { return "NulError(" + nul_debug(e.error) + ")"; },
                        [](const Utf8Error& e) { return "Utf8Error(" + e.error.debug() + ")"; },
                        [](const EnumNotMatched&) { return std::string("EnumNotMatched"); },
                        [](const CallbackFail&) { return std::string("CallbackFail"); },
                        [](const NameNotFound&) { return std::string("NameNotFound"); },
                        [](const NullPointer&) { return std::string("NullPointer"); },
                        [](const PylonException&) { return std::string("PylonException"); },
                        [](const WrongNodeType& w) { return "WrongNodeType(" + q2::debug_str(w.text) + ")"; },
                    },
                    v_);
}

}  // namespace camera_pylon::sdk
