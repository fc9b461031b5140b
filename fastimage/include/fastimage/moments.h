#pragma once
// Image moments through a library moment state.
#include <cstdint>
#include <memory>

#include "fastimage/error.h"
#include "fastimage/image.h"

namespace fastimage {

// Algorithm hint of the moment state, with the library's codes.
enum class AlgorithmHint : int32_t { NoHint = 0, Fast = 1, Accurate = 2 };

struct MomentOffset {
  int32_t x;
  int32_t y;
};

class MomentState {
 public:
  // `new`: a state of the size the library asks for, initialised by it.
  static FastImageResult<MomentState> create(AlgorithmHint hint);

  MomentState(MomentState&&) noexcept = default;
  MomentState& operator=(MomentState&&) noexcept = default;

  // True once a moments computation into this state has succeeded.
  bool computed() const { return computed_; }

  // sum (x + offset.x)^m (y + offset.y)^n I(x, y); MomentStateNotInitialized
  // before any moments computation.
  FastImageResult<double> spatial_moment(uint32_t m_ord, uint32_t n_ord, uint32_t channel, MomentOffset offset) const;
  // sum (x - xc)^m (y - yc)^n I(x, y); MomentStateNotInitialized before any
  // moments computation, IppStatusError when M00 is 0.
  FastImageResult<double> central_moment(uint32_t m_ord, uint32_t n_ord, uint32_t channel) const;

 private:
  friend FastImageStatus moments_u8(ImageView<uint8_t> src, MomentState& state);
  explicit MomentState(std::unique_ptr<std::byte[]> state) : state_(std::move(state)) {}

  std::unique_ptr<std::byte[]> state_;
  bool computed_ = false;
};

// Spatial moments of order <= 3 of the whole view (its width x height) into
// `state`; marks the state computed on success.
FastImageStatus moments_u8(ImageView<uint8_t> src, MomentState& state);

}  // namespace fastimage
