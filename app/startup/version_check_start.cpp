/*
 * Starts the shared version check on the event loop with this program's name and version, passing
 * on its error text as a TarsioError.
 */
#include "app/startup/version_check_start.h"

#include "app/entry/app_info.h"

namespace app {

q2::Result<bool, TarsioError> start_version_check(boost::asio::io_context& ioc,
                                                  version_check::VersionCheckOptions options) {
  auto started = version_check::start_version_check(ioc, {APP_NAME(), APP_VERSION()}, std::move(options));
  if (!started.ok()) return q2::Err(TarsioError(std::move(started.error().message)));
  return *started;
}

}  // namespace app
