#pragma once
// The process-wide session: its count and the devices created in it.
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace camemu {

class Device;

struct SessionState {
  std::mutex mu;
  int count = 0;
  std::map<std::string, std::unique_ptr<Device>> devices;  // by FullName
};

SessionState& session_state();

}  // namespace camemu
