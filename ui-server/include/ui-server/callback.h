#pragma once
// Callback intake: the body of POST "/callback" ({"name":..,"args":..} or
// ["name", args]) and its delivery to every registered listener.
#include <utility>  // before any Boost.Asio header (Boost 1.74 under C++20)

#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "common/channel.h"
#include "common/json_read.h"
#include "common/result.h"
#include "ui-server/client_key.h"

namespace ui_server {

struct WireCallbackData {
  std::string name;
  nlohmann::json args;
};

// What each listener receives (its own copy).
struct BrowserCallback {
  std::string name;
  nlohmann::json args;
  ClientKey client_key;
};

// Parses a request body. Both members are required and may not repeat;
// other members are ignored; nothing but white space may follow the value.
q2::Result<WireCallbackData, q2::JsonError> parse_wire_callback(std::string_view body);

// The registered listeners, shared by every copy of the HTTP service.
class CallbackListeners {
 public:
  // A new listener: the receiving side of a bounded queue of `capacity`.
  q2::Receiver<BrowserCallback> add_listener(size_t capacity);

  // Hands the callback to every listener in registration order, waiting on
  // the event loop while a listener's queue is full. A listener whose
  // receiver is gone is dropped with a warning. Fan-outs run one at a time,
  // so every listener sees callbacks in the same order; no lock is held
  // while waiting.
  boost::asio::awaitable<void> fan_out(WireCallbackData cb, ClientKey key);

  size_t size() const;

 private:
  boost::asio::awaitable<void> begin_turn();
  void end_turn();
  struct Turn;

  mutable std::mutex m_;
  std::vector<q2::Sender<BrowserCallback>> senders_;
  bool busy_ = false;                         // a fan-out is running
  std::deque<q2::Sender<q2::Unit>> waiting_;  // fan-outs waiting for their turn
};

enum class CallbackOutcome {
  Delivered,   // answer 200
  BadRequest,  // the body is not a WireCallbackData: answer 400
};

// Parses a collected body and fans it out. A bad body is logged
// ("Failed parsing JSON to WireCallbackData: ...") and reaches no listener.
boost::asio::awaitable<CallbackOutcome> handle_callback_body(std::string body, ClientKey key,
                                                             std::shared_ptr<CallbackListeners> listeners);

}  // namespace ui_server
