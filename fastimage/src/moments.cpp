/*
 * Wraps the library's moment state. create sizes and initialises an opaque byte buffer, moments_u8
 * fills it from an 8-bit image, and the two getters read single moments out of it. The getters
 * refuse to run until a moments_u8 call on the same state has succeeded, which the computed_ flag
 * records.
 */
#include "fastimage/moments.h"

#include <limits>

#include "imgprim/imgprim.h"
#include "region_check.h"

namespace fastimage {

using detail::from_status;

namespace {

// Orders and channels beyond i32 are passed as -1, which the library refuses.
int32_t lib_arg(uint32_t v) {
  // For example, 2147483648 maps to -1, so the library's own range check rejects it instead of
  // receiving a wrapped value.
  return v > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()) ? -1 : static_cast<int32_t>(v);
}

}  // namespace

FastImageResult<MomentState> MomentState::create(AlgorithmHint hint) {
  const auto lib_hint = static_cast<imgprim::Hint>(hint);
  int32_t size = 0;
  Q2_TRY_VOID(from_status(imgprim::moment_state_size(lib_hint, &size)));
  // The buffer is exactly the size the library reported for this hint, and it is value-initialised
  // before moment_init writes its state.
  auto buffer = std::make_unique<std::byte[]>(static_cast<size_t>(size));
  Q2_TRY_VOID(from_status(imgprim::moment_init(buffer.get(), lib_hint)));
  return MomentState(std::move(buffer));
}

FastImageResult<double> MomentState::spatial_moment(uint32_t m_ord, uint32_t n_ord, uint32_t channel,
                                                    MomentOffset offset) const {
  if (!computed_) return q2::Err(FastImageError(FastImageErrorKind::Tag::MomentStateNotInitialized));
  double v = 0;
  Q2_TRY_VOID(from_status(imgprim::spatial_moment(state_.get(), lib_arg(m_ord), lib_arg(n_ord), lib_arg(channel),
                                                  {offset.x, offset.y}, &v)));
  return v;
}

FastImageResult<double> MomentState::central_moment(uint32_t m_ord, uint32_t n_ord, uint32_t channel) const {
  if (!computed_) return q2::Err(FastImageError(FastImageErrorKind::Tag::MomentStateNotInitialized));
  double v = 0;
  Q2_TRY_VOID(from_status(imgprim::central_moment(state_.get(), lib_arg(m_ord), lib_arg(n_ord), lib_arg(channel), &v)));
  return v;
}

FastImageStatus moments_u8(ImageView<uint8_t> src, MomentState& state) {
  Q2_TRY_VOID(detail::check(src, src.size(), "src"));
  Q2_TRY_VOID(
      from_status(imgprim::moments_u8(src.data(), src.stride(), detail::lib_size(src.size()), state.state_.get())));
  // The flag is set only after the library call succeeds, so a failed call leaves it as it was.
  state.computed_ = true;
  return {};
}

}  // namespace fastimage
