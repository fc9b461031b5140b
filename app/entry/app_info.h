#pragma once
// The program's name and version, made once on first use (from any thread).
#include <string>
#include <string_view>

#include "version-check/semver.h"

namespace app {

inline constexpr uint64_t kVersionMajor = 0;
inline constexpr uint64_t kVersionMinor = 1;
inline constexpr uint64_t kVersionPatch = 11;

// "quillet2-pylon".
const std::string& APP_NAME();
// 0.1.11 with the build revision as its one build-metadata identifier.
const version_check::SemVer& APP_VERSION();

// The 40 lower-case hex digits of the source revision the program was built
// from (40 zeros when built outside a git work tree).
std::string_view build_revision();

}  // namespace app
