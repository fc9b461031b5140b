#pragma once
// The version check as the program runs it: for this program's name and
// version (app_info.h), started on the event loop before it runs.
//
//   Q2_TRY_VOID(start_version_check(loop->io()));
#include <utility>  // before any Boost.Asio header (Boost 1.74 under C++20)

#include <boost/asio/io_context.hpp>

#include "app/error/tarsio_error.h"
#include "common/result.h"
#include "version-check/version_check.h"

namespace app {

// version_check::start_version_check with APP_NAME and APP_VERSION; its
// error (an unusable server URL or TLS set-up) keeps its text.
q2::Result<bool, TarsioError> start_version_check(boost::asio::io_context& ioc,
                                                  version_check::VersionCheckOptions options = {});

}  // namespace app
