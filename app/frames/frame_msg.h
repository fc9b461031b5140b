#pragma once
// The messages of the frame queue to frame_process_thread: frames from the
// frame pump and the control messages of the camera-command handler, the
// browser-callback dispatcher and the start-up.
//
//   q2::Sender<Msg> msg_tx; msg_tx.try_send(Msg::StopFMF{});
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "app/frames/switch_claim.h"
#include "camera/camera_frame.h"
#include "common/byte_budget.h"
#include "common/channel.h"
#include "tracker/config.h"
#include "ui-server/state_store.h"
#include "wire/recording_fps.h"
#include "wire/shared_state.h"

namespace app {

// The store of the record every browser sees.
using StateStore = ui_server::StateStore<wire::SharedState>;

struct Msg {
  // Open a movie at `path` (the writer is made by the frame thread).
  // `claim`: the "on" of the recording switch this movie belongs to.
  struct StartFMF {
    std::string path;
    wire::RecordingFps fps;
    SwitchClaim claim = {};
  };
  struct StopFMF {};
  // `charge`: the frame's bytes against the queue's byte bound (see
  // frame_queue_bound.h), held until the frame thread takes the frame.
  struct Frame {
    camera::CameraFrame frame;
    q2::ByteCharge charge = {};
  };
  struct SetIsSavingTracking {
    bool value;
    SwitchClaim claim = {};
  };
  struct SetExpConfig {
    tracker::TrackingConfig config;
  };
  // Sent once by the start-up; the thread then switches tracking on.
  struct Store {
    std::shared_ptr<StateStore> store;
  };
  struct ResetBackground {};

  // In tag order.
  using Variant = std::variant<StartFMF, StopFMF, Frame, SetIsSavingTracking, SetExpConfig, Store, ResetBackground>;
  Variant v;

  template <class T>
  requires std::is_constructible_v<Variant, T&&> &&(!std::is_same_v<std::decay_t<T>, Msg>)Msg(T&& x)
      : v(std::forward<T>(x)) {}

  // The variant name: "StartFMF", "SetExpConfig", ...
  std::string_view name() const;
};

inline constexpr size_t kFrameQueueCapacity = 500;

}  // namespace app
