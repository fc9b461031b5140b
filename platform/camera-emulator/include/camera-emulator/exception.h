#pragma once
// The emulator's exceptions. Every failure of an emulator operation throws a
// GenericException (or a type derived from it); its description says what
// went wrong in words a log reader understands.
#include <exception>
#include <string>

namespace camemu {

class GenericException : public std::exception {
 public:
  explicit GenericException(std::string description) : description_(std::move(description)) {}
  const char* what() const noexcept override { return description_.c_str(); }
  const char* description() const noexcept { return description_.c_str(); }

 private:
  std::string description_;
};

// A value outside the node's range or off its increment.
class OutOfRangeException : public GenericException {
  using GenericException::GenericException;
};
// The operation is not allowed now (node not writable, device not open, ...).
class AccessException : public GenericException {
  using GenericException::GenericException;
};
// Operations called in the wrong order (grab not prepared, buffer queued, ...).
class LogicalErrorException : public GenericException {
  using GenericException::GenericException;
};
// A malformed argument (unknown enumeration entry, bad configuration text).
class InvalidArgumentException : public GenericException {
  using GenericException::GenericException;
};
// The device is gone or the transport failed.
class RuntimeException : public GenericException {
  using GenericException::GenericException;
};

}  // namespace camemu
