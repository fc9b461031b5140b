/*
 * Name and version are built in function-local statics, which C++ initialises exactly once even on
 * concurrent first calls; the version is parsed from the three constants and gets the build
 * revision as metadata.
 */
#include "app/entry/app_info.h"

#include <fmt/format.h>

namespace app {

const std::string& APP_NAME() {
  static const std::string name = std::string("quillet2") + "-" + "pylon";
  return name;
}

const version_check::SemVer& APP_VERSION() {
  static const version_check::SemVer version = [] {
    version_check::SemVer v =
        version_check::SemVer::parse(fmt::format("{}.{}.{}", kVersionMajor, kVersionMinor, kVersionPatch)).value();
    v.build = {version_check::SemVerIdentifier{std::string(build_revision()), std::nullopt}};
    return v;
  }();
  return version;
}

}  // namespace app
