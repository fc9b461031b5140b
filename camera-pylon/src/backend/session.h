#pragma once
// The SDK session: its existence means the SDK is running. Shared by the
// module and every camera state; the last holder's release shuts the SDK
// down.
#include <memory>

#include "borrow.h"
#include "camera-pylon/sdk/handles.h"

namespace camera_pylon::detail {

class PylonSession {
 public:
  // Starts the SDK and takes its transport-layer factory; when the factory
  // cannot be had, the SDK is shut down again.
  static sdk::PylonResult<std::shared_ptr<PylonSession>> start();
  ~PylonSession();
  PylonSession(const PylonSession&) = delete;
  PylonSession& operator=(const PylonSession&) = delete;

  const sdk::TlFactory& factory() const { return factory_; }
  BorrowFlag borrow;

 private:
  explicit PylonSession(sdk::TlFactory f) : factory_(f) {}
  sdk::TlFactory factory_;
};

}  // namespace camera_pylon::detail
