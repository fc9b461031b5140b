/*
 * Starts and stops the SDK for PylonSession: start initializes it and takes the factory, shutting
 * the SDK down again if that fails, and the destructor shuts it down.
 */
#include "session.h"

#include "camera-pylon/sdk/session.h"

namespace camera_pylon::detail {

sdk::PylonResult<std::shared_ptr<PylonSession>> PylonSession::start() {
  Q2_TRY_VOID(sdk::Pylon_initialize());
  auto factory = sdk::CPylon_new_tl_factory();
  if (!factory.ok()) {
    sdk::pylon_terminate();
    return q2::Err(std::move(factory).error());
  }
  return std::shared_ptr<PylonSession>(new PylonSession(*factory));
}

PylonSession::~PylonSession() { sdk::pylon_terminate(); }

}  // namespace camera_pylon::detail
