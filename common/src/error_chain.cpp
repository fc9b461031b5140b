/*
 * Builds and renders chains of errors linked through cause(). error_chain lists an error followed
 * by each of its causes in order. error_report, error_chain_text and error_log_lines turn that
 * list into a multi-line report, one colon-joined line, or separate log lines. Backtraces are
 * captured only when QUILLET2_BACKTRACE is set to something other than "0". That setting is read
 * once per process, and only the outermost error's backtrace is printed.
 */
#include "common/error_chain.h"

#include <execinfo.h>

#include <cstdlib>
#include <cstring>

#include "common/debug_text.h"

namespace q2 {

bool backtrace_enabled() {
  // Read once; every component's errors share the answer.
  static const bool enabled = [] {
    const char* v = std::getenv("QUILLET2_BACKTRACE");
    // An unset variable or "0" disables backtraces; any other value, even an empty one, enables
    // them.
    return v != nullptr && std::strcmp(v, "0") != 0;
  }();
  return enabled;
}

std::shared_ptr<const std::string> capture_backtrace() {
  if (!backtrace_enabled()) return nullptr;
  void* frames[64];
  // At most 64 frames are kept, so deeper stacks lose their outermost callers.
  int n = ::backtrace(frames, 64);
  char** names = ::backtrace_symbols(frames, n);
  std::string text = "stack backtrace:";
  for (int i = 1; i < n; ++i) {  // skip this function
    text += "\n  ";
    text += std::to_string(i - 1);
    text += ": ";
    text += names ? names[i] : "?";
  }
  // backtrace_symbols returns one malloc'd block holding every string, so a single free releases
  // all of them.
  std::free(names);
  return std::make_shared<const std::string>(std::move(text));
}

std::string ChainState::debug() const {
  std::string s = "State { next_error: ";
  s += next_error ? "Some(" + next_error->debug() + ")" : "None";
  s += ", backtrace: ";
  s += backtrace ? "Some(" + debug_str(*backtrace) + ")" : "None";
  s += " }";
  return s;
}

std::vector<const ErrorBase*> error_chain(const ErrorBase& e) {
  std::vector<const ErrorBase*> out;
  // The first entry is `e` itself, so a chain of size 1 means there is no cause.
  for (const ErrorBase* p = &e; p != nullptr; p = p->cause()) out.push_back(p);
  return out;
}

std::string error_report(const ErrorBase& e) {
  auto chain = error_chain(e);
  std::string s = "Error: " + e.display() + "\n";
  for (size_t i = 1; i < chain.size(); ++i) s += "Caused by: " + chain[i]->display() + "\n";
  // Only the outermost error's backtrace is printed; backtraces held by causes are not.
  if (const std::string* bt = e.backtrace()) s += *bt + "\n";
  return s;
}

std::string error_chain_text(const ErrorBase& e) {
  std::string s = e.display();
  for (const ErrorBase* p = e.cause(); p != nullptr; p = p->cause()) s += ": " + p->display();
  return s;
}

std::vector<std::string> error_log_lines(const ErrorBase& e) {
  auto chain = error_chain(e);
  std::vector<std::string> lines;
  lines.push_back("error: " + e.display());
  for (size_t i = 1; i < chain.size(); ++i) lines.push_back("caused by: " + chain[i]->display());
  if (const std::string* bt = e.backtrace()) lines.push_back("backtrace: " + *bt);
  return lines;
}

std::string MessageError::debug() const { return debug_str(text_); }

}  // namespace q2
