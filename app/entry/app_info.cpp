#include "tarsio/app_info.h"

#include <fmt/format.h>

namespace tarsio {

const std::string& APP_NAME() {
  static const std::string name = std::string("quillet2") + "-" + "pylon";
  return name;
}

const SemVer& APP_VERSION() {
  static const SemVer version = [] {
    SemVer v = SemVer::parse(fmt::format("{}.{}.{}", kVersionMajor, kVersionMinor, kVersionPatch)).value();
    v.build = {SemVerIdentifier{std::string(build_revision()), std::nullopt}};
    return v;
  }();
  return version;
}

}  // namespace tarsio
