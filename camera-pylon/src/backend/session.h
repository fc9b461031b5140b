#pragma once
// The SDK session: its existence means the SDK is running. Shared by the
// module and every camera state; the last holder's release shuts the SDK
// down.
#include <memory>

#include "borrow.h"
#include "pylon/handles.h"

namespace ci2_pylon::detail {

class PylonSession {
 public:
  // Starts the SDK and takes its transport-layer factory; when the factory
  // cannot be had, the SDK is shut down again.
  static pylon::PylonResult<std::shared_ptr<PylonSession>> start();
  ~PylonSession();
  PylonSession(const PylonSession&) = delete;
  PylonSession& operator=(const PylonSession&) = delete;

  const pylon::TlFactory& factory() const { return factory_; }
  BorrowFlag borrow;

 private:
  explicit PylonSession(pylon::TlFactory f) : factory_(f) {}
  pylon::TlFactory factory_;
};

}  // namespace ci2_pylon::detail
