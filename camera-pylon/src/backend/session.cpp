#include "session.h"

#include "pylon/session.h"

namespace ci2_pylon::detail {

pylon::PylonResult<std::shared_ptr<PylonSession>> PylonSession::start() {
  Q2_TRY_VOID(pylon::Pylon_initialize());
  auto factory = pylon::CPylon_new_tl_factory();
  if (!factory.ok()) {
    pylon::pylon_terminate();
    return q2::Err(std::move(factory).error());
  }
  return std::shared_ptr<PylonSession>(new PylonSession(*factory));
}

PylonSession::~PylonSession() { pylon::pylon_terminate(); }

}  // namespace ci2_pylon::detail
