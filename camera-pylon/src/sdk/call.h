#pragma once
// The two call patterns of every wrapper, and text reads.
//
//   PYLON_TRY_CHAIN(IInteger_get_value, node.raw(), &v)  -> PylonStatus
//   PYLON_TRY_PANIC(GrabResult_size_x, raw, &v)          -> stops the program on failure
//
// Both log "calling pylon_try_chain on <fn> in <file>:<line>" (or
// pylon_try_panic) at trace level under "pylon" before the call; the line
// is formatted only when trace is enabled.
#include <string>
#include <string_view>

#include "camera-pylon/sdk/error.h"
#include "common/log.h"
#include "shim/shim.h"

namespace camera_pylon::sdk::detail {

inline constexpr const char* kTarget = "pylon";

void trace_call(const char* pattern, const char* function, const char* file, int line);
PylonStatus chain_result(uint32_t code);
void panic_result(uint32_t code);
// Stops the program with this message on standard error.
[[noreturn]] void fatal(const std::string& message);

template <class F>
PylonStatus try_chain(const char* function, const char* file, int line, F&& call) {
  if (q2::log::enabled(q2::log::Level::Trace, kTarget)) trace_call("pylon_try_chain", function, file, line);
  return chain_result(call());
}

template <class F>
void try_panic(const char* function, const char* file, int line, F&& call) {
  if (q2::log::enabled(q2::log::Level::Trace, kTarget)) trace_call("pylon_try_panic", function, file, line);
  panic_result(call());
}

// A name for the SDK as NUL-terminated text; a zero byte inside is a
// programming error that stops the program.
std::string c_name(std::string_view name);

// Reads a text through a zero-filled 300-byte buffer.
inline constexpr size_t kTextBuffer = 300;
PylonResult<std::string> text_from_buffer(const char (&buffer)[kTextBuffer]);

}  // namespace camera_pylon::sdk::detail

#define PYLON_TRY_CHAIN(fn, ...) \
  ::camera_pylon::sdk::detail::try_chain(#fn, __FILE__, __LINE__, [&] { return ::fn(__VA_ARGS__); })
#define PYLON_TRY_PANIC(fn, ...) \
  ::camera_pylon::sdk::detail::try_panic(#fn, __FILE__, __LINE__, [&] { return ::fn(__VA_ARGS__); })

// A shim call whose last parameter is its one out-value:
//   PylonResult<int64_t> v = PYLON_TRY_OUT(int64_t, IInteger_get_value, node.raw());
#define PYLON_TRY_OUT(T, fn, ...)                                              \
  [&]() -> ::camera_pylon::sdk::PylonResult<T> {                               \
    T pylon_out_{};                                                            \
    Q2_TRY_VOID(PYLON_TRY_CHAIN(fn, __VA_ARGS__ __VA_OPT__(, ) & pylon_out_)); \
    return pylon_out_;                                                         \
  }()

// Fills a 300-byte buffer through the shim and returns its text.
#define PYLON_READ_TEXT(fn, ...)                                                                          \
  [&]() -> ::camera_pylon::sdk::PylonResult<std::string> {                                                \
    char pylon_text_[::camera_pylon::sdk::detail::kTextBuffer] = {};                                      \
    Q2_TRY_VOID(PYLON_TRY_CHAIN(fn, __VA_ARGS__, pylon_text_, ::camera_pylon::sdk::detail::kTextBuffer)); \
    return ::camera_pylon::sdk::detail::text_from_buffer(pylon_text_);                                    \
  }()
