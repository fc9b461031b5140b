#pragma once
// A session per test with the cameras the test describes.
#include <gtest/gtest.h>
#include <poll.h>

#include <cstdlib>
#include <utility>
#include <vector>

#include "camera-emulator/device.h"
#include "camera-emulator/device_info.h"
#include "camera-emulator/nodes.h"
#include "camera-emulator/session.h"
#include "camera-emulator/stream_grabber.h"
#include "camera-emulator/tl_factory.h"

namespace camemu::testing {

inline constexpr AccessModeSet kControlAndStream = access_bit(Control) | access_bit(Stream);

class EmuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("CAMERA_EMULATOR_DEVICES");
    initialize();
  }
  void TearDown() override {
    terminate();
    unsetenv("CAMERA_EMULATOR_DEVICES");
  }
  static void use_devices(const char* spec) { setenv("CAMERA_EMULATOR_DEVICES", spec, 1); }

  // Creates and opens the first listed camera.
  static Device& open_first(AccessModeSet modes = kControlAndStream) {
    DeviceInfoList list;
    TlFactory::instance().enumerate_devices(list);
    EXPECT_FALSE(list.empty());
    Device* d = TlFactory::instance().create_device(list.at(0));
    d->open(modes);
    return *d;
  }

  template <class T>
  static T& node(NodeMap& map, const char* name) {
    Node* n = map.get_node(name);
    EXPECT_NE(n, nullptr) << name;
    T* t = dynamic_cast<T*>(n);
    EXPECT_NE(t, nullptr) << name;
    return *t;
  }

  // Opens the grabber, registers and queues `count` buffers of the payload
  // size, starts acquisition.
  // Closes the device before the buffers go: the device may still write
  // into them.
  struct Closer {
    Device* device;
    explicit Closer(Device* d) : device(d) {}
    Closer(Closer&& o) noexcept : device(std::exchange(o.device, nullptr)) {}
    ~Closer() {
      if (device) device->close();
    }
  };
  struct Grab {
    StreamGrabber* grabber = nullptr;
    std::vector<std::vector<uint8_t>> buffers;
    std::vector<BufferHandle> handles;
    Closer closer;  // last member: destroyed first
  };
  static Grab start_grab(Device& d, size_t count = 4) {
    Grab g{nullptr, {}, {}, Closer(&d)};
    g.grabber = d.stream_grabber(0);
    g.grabber->open();
    const int64_t payload = node<IntegerNode>(d.node_map(), "PayloadSize").get_value();
    node<IntegerNode>(g.grabber->node_map(), "MaxBufferSize").set_value(payload);
    g.grabber->prepare_grab();
    for (size_t i = 0; i < count; ++i) {
      g.buffers.emplace_back(size_t(payload));
      g.handles.push_back(g.grabber->register_buffer(g.buffers.back().data(), g.buffers.back().size()));
    }
    for (BufferHandle h : g.handles) g.grabber->queue_buffer(h);
    node<CommandNode>(d.node_map(), "AcquisitionStart").execute();
    return g;
  }

  // The next result (waits up to 10 s).
  static GrabResult next_result(StreamGrabber& grabber) {
    GrabResult r;
    EXPECT_TRUE(grabber.get_wait_object().wait(10000));
    EXPECT_TRUE(grabber.retrieve_result(r));
    return r;
  }

  static bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
  }
};

}  // namespace camemu::testing
