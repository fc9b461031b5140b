/*
 * Starts the image-primitive library and accepts it only at exactly version 2017.0.3, comparing
 * all three parts.
 */
#include "fastimage/init.h"

#include <cstdio>
#include <cstdlib>

#include "imgprim/imgprim.h"
#include "region_check.h"

namespace fastimage {

FastImageStatus check_library_version(int32_t major, int32_t minor, int32_t build) {
  if (major == kRequiredMajor && minor == kRequiredMinor && build == kRequiredBuild) return {};
  return q2::Err(FastImageError(FastImageErrorKind::Tag::MismatchedCompileRuntimeVersions));
}

FastImageStatus fastimage_init() {
  // Library start-up comes first; if it fails, its status is returned before the version record is
  // read.
  Q2_TRY_VOID(detail::from_status(imgprim::init()));
  const imgprim::Version* v = imgprim::version();
  if (v == nullptr) {
    std::fputs("fastimage: the image-primitive library has no version record\n", stderr);
    std::abort();
  }
  return check_library_version(v->major, v->minor, v->build);
}

}  // namespace fastimage
