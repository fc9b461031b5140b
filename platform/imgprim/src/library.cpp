// Start-up, version record and status texts.
#include "imgprim/imgprim.h"

namespace imgprim {

namespace {

// A single static record. version() returns its address, which stays valid for the whole run and
// is never owned by the caller.
constexpr Version kVersion{2017, 0, 3, "imgprim", "2017.0.3"};

}  // namespace

Status init() { return kOk; }

const Version* version() { return &kVersion; }

// Returns a string literal for each listed code, so the caller never frees the result.
const char* status_text(Status s) {
  switch (s) {
    case kOk:
      return "No errors";
    case kWarnSqrtNegative:
      return "Negative value(s) for the argument in the square root operation";
    case kErrNullPointer:
      return "Null pointer error";
    case kErrSize:
      return "Incorrect value for data size: width and height must be positive";
    case kErrStep:
      return "Step value is not valid: not positive, smaller than a row or misaligned";
    case kErrRoundMode:
      return "Rounding mode is not supported";
    case kErrCompareOp:
      return "Comparison operation is not supported";
    case kErrHint:
      return "Algorithm hint is not supported";
    case kErrMomentOrder:
      return "Moment order is not valid: m and n must be non-negative with m + n at most 3";
    case kErrChannel:
      return "Channel number is not valid";
    case kErrMomentState:
      return "Moment state is not initialised";
    case kErrDivByZero:
      return "Division by zero: the zeroth moment is 0";
    case kErrScaleFactor:
      return "Scale factor is out of range";
  }
  // Codes not listed end here: any s above zero gets the warning text, and anything else gets the
  // error text, as with 999 and -999.
  return s > 0 ? "Unknown warning status" : "Unknown error status";
}

}  // namespace imgprim
