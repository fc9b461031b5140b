// roscpp: start-up of the node, master queries, and its log output.
#include "ros_node.h"

#include <ros/callback_queue.h>
#include <ros/console.h>
#include <ros/console_backend.h>
#include <ros/init.h>
#include <ros/master.h>
#include <ros/names.h>
#include <ros/network.h>
#include <ros/node_handle.h>
#include <ros/service_manager.h>
#include <ros/spinner.h>
#include <ros/this_node.h>
#include <xmlrpcpp/XmlRpcValue.h>

#include <fmt/format.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>
#include <thread>

#include "common/debug_text.h"
#include "common/log.h"
#include "ros-link/ros_link.h"

namespace ros_link {
namespace {

using q2::log::Level;

// roscpp's records, already formatted, become ours.
void print_through_logger(void*, ros::console::Level level, const char* str, const char*, const char*, int) {
  // Error is the starting value. The switch below overwrites it in every case.
  Level l = Level::Error;
  switch (level) {
    case ros::console::levels::Debug:
      l = Level::Debug;
      break;
    case ros::console::levels::Info:
      l = Level::Info;
      break;
    case ros::console::levels::Warn:
      l = Level::Warn;
      break;
    case ros::console::levels::Error:
      l = Level::Error;
      break;
    // Any other roscpp level, such as Fatal, maps to Critical.
    default:
      l = Level::Critical;
      break;
  }
  // A null text logs as an empty record. Control characters are escaped so that one record stays
  // on one line.
  Q2_LOG(l, kRosLogTarget, "{}", q2::escape_for_log(str ? str : ""));
}

// roscpp formats only what its level admits: as much as our filter does.
void route_roscpp_logging() {
  ros::console::initialize();
  ros::console::backend::function_print = print_through_logger;
  // The checks run from least to most verbose, and each one that passes overrides the last. A
  // filter that admits Info but not Debug ends at Info, and one that admits nothing ends at Fatal.
  auto level = ros::console::levels::Fatal;
  if (q2::log::enabled(Level::Error, kRosLogTarget)) level = ros::console::levels::Error;
  if (q2::log::enabled(Level::Warn, kRosLogTarget)) level = ros::console::levels::Warn;
  if (q2::log::enabled(Level::Info, kRosLogTarget)) level = ros::console::levels::Info;
  if (q2::log::enabled(Level::Debug, kRosLogTarget)) level = ros::console::levels::Debug;
  // Listeners are told only when the root logger's level was actually set.
  if (ros::console::set_logger_level(ROSCONSOLE_ROOT_LOGGER_NAME, level)) ros::console::notifyLoggerLevelsChanged();
}

// The remapping arguments of the process's command line ("__name:=x").
std::vector<std::string> remapping_args() {
  // The command line is one NUL-separated record per argument. An unreadable file yields no
  // arguments.
  std::ifstream f("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> out;
  bool program = true;
  // `program` is true only for the first argument, the program path, which is always skipped. For
  // "prog __name:=cam -v", only "__name:=cam" is kept.
  for (std::string arg; std::getline(f, arg, '\0'); program = false) {
    if (!program && arg.find(":=") != std::string::npos) out.push_back(std::move(arg));
  }
  return out;
}

// The text used when the master's response carries no message of its own.
const char* kNoMasterAnswer = "the ROS master does not answer";

// The master's error text of a failed call, if it sent one.
std::string master_error(const XmlRpc::XmlRpcValue& response) {
  XmlRpc::XmlRpcValue r = response;
  if (r.getType() == XmlRpc::XmlRpcValue::TypeArray && r.size() >= 2 &&
      r[1].getType() == XmlRpc::XmlRpcValue::TypeString)
    return static_cast<std::string>(r[1]);
  return kNoMasterAnswer;
}

// The first element when it is an integer, otherwise 0.
int master_code(const XmlRpc::XmlRpcValue& response) {
  XmlRpc::XmlRpcValue r = response;
  if (r.getType() == XmlRpc::XmlRpcValue::TypeArray && r.size() >= 1 && r[0].getType() == XmlRpc::XmlRpcValue::TypeInt)
    return static_cast<int>(r[0]);
  return 0;
}

// Any execute failure or thrown exception becomes a text error. On success only the payload is
// returned, and the response code is dropped.
q2::Result<XmlRpc::XmlRpcValue, std::string> master_call(const std::string& method, XmlRpc::XmlRpcValue args) {
  XmlRpc::XmlRpcValue response, payload;
  try {
    if (ros::master::execute(method, args, response, payload, false)) return payload;
  } catch (const std::exception& e) {
    return q2::Err(std::string(e.what()));
  }
  return q2::Err(master_error(response));
}

q2::Result<ParamValue, std::string> to_param_value(XmlRpc::XmlRpcValue& v) {
  using X = XmlRpc::XmlRpcValue;
  switch (v.getType()) {
    case X::TypeBoolean:
      return ParamValue{static_cast<bool>(v)};
    case X::TypeInt:
      // XML-RPC integers are 32-bit, so the cast to int32_t loses nothing.
      return ParamValue{static_cast<int32_t>(static_cast<int>(v))};
    case X::TypeDouble:
      return ParamValue{static_cast<double>(v)};
    case X::TypeString:
      return ParamValue{static_cast<std::string>(v)};
    case X::TypeBase64: {
      auto& b = static_cast<X::BinaryData&>(v);
      return ParamValue{ParamValue::Base64{std::vector<uint8_t>(b.begin(), b.end())}};
    }
    case X::TypeDateTime: {
      auto& t = static_cast<struct tm&>(v);
      char buf[32];
      // The time is formatted in the XML-RPC dateTime layout, with no separators in the date part.
      // The buffer is ample for it.
      std::strftime(buf, sizeof buf, "%Y%m%dT%H:%M:%S", &t);
      return ParamValue{ParamValue::DateTime{buf}};
    }
    case X::TypeArray: {
      ParamValue::Array a;
      for (int i = 0; i < v.size(); ++i) {
        // The first element that fails to convert fails the whole array.
        Q2_TRY(auto e, to_param_value(v[i]));
        a.push_back(std::move(e));
      }
      return ParamValue{std::move(a)};
    }
    case X::TypeStruct: {
      ParamValue::Struct s;
      for (auto& [k, e] : v) {
        Q2_TRY(auto pv, to_param_value(e));
        // Members are kept in the XmlRpcValue's own iteration order.
        s.push_back({k, std::move(pv)});
      }
      return ParamValue{std::move(s)};
    }
    default:
      return q2::Err(std::string("the master sent a value of no known kind"));
  }
}

// Serializes start() and guards g_node. leave_ros_without_deadline takes it too, so a shutdown
// never overlaps a start.
std::mutex g_start_mutex;
// The node lives as long as the process: never released, so no thread can
// drop the last reference while the process exits.
std::shared_ptr<RosNode>* g_node = nullptr;  // guarded by g_start_mutex

// The result (in time or not) is ignored, since the process is ending either way.
void shutdown_at_exit() { (void)shutdown_ros_node(); }

}  // namespace

// Callbacks stop first, under the start lock, so no handler runs while roscpp shuts down.
// ros::shutdown is skipped when the node never started.
void leave_ros_without_deadline() {
  {
    std::lock_guard lk(g_start_mutex);
    if (g_node) (*g_node)->stop_callbacks();
  }
  if (ros::isStarted()) ros::shutdown();
}

// One callback queue, a handle that files its callbacks there and the one
// thread that runs them. Members go in reverse: the thread stops first.
struct RosNode::HandlerThread {
  ros::CallbackQueue queue;
  ros::NodeHandle handle;
  ros::AsyncSpinner spinner{1, &queue};
  // Without this, the handle's callbacks would go to roscpp's global queue and run on the main
  // spinner.
  HandlerThread() { handle.setCallbackQueue(&queue); }
};

RosNode::RosNode() = default;
RosNode::~RosNode() { stop_callbacks(); }

// The main spinner stops first, then each handler thread. The threads are stopped but stay in the
// list.
void RosNode::stop_callbacks() {
  if (spinner_) spinner_->stop();
  std::lock_guard lk(handler_threads_mutex_);
  for (auto& t : handler_threads_) t->spinner.stop();
}

// The spinner is already running when the handle is returned, so callbacks registered on it are
// served at once. The reference stays valid while the list grows because each HandlerThread lives
// on the heap.
ros::NodeHandle& RosNode::handle_with_own_thread() {
  auto thread = std::make_unique<HandlerThread>();
  thread->spinner.start();
  std::lock_guard lk(handler_threads_mutex_);
  handler_threads_.push_back(std::move(thread));
  return handler_threads_.back()->handle;
}

// Only the first successful call starts the node. Every later call returns the same node and
// ignores its node_name and master_timeout. A failed call leaves g_node unset, so the next call
// tries again.
q2::Result<std::shared_ptr<RosNode>, std::string> RosNode::start(std::string_view node_name,
                                                                 std::chrono::milliseconds master_timeout) {
  std::lock_guard lk(g_start_mutex);
  if (g_node) return *g_node;
  try {
    // ros::init may run only once per process, so it is skipped when roscpp is already
    // initialized.
    if (!ros::isInitialized()) {
      route_roscpp_logging();
      auto args = remapping_args();
      std::vector<char*> argv;
      static char program[] = "quillet2";
      argv.push_back(program);
      for (auto& a : args) argv.push_back(a.data());
      int argc = static_cast<int>(argv.size());
      // Only the remapping arguments reach roscpp. roscpp installs no SIGINT handler and does not
      // publish to /rosout.
      ros::init(argc, argv.data(), std::string(node_name),
                ros::init_options::NoSigintHandler | ros::init_options::NoRosout);
    }
    // Starting the node registers with the master and would retry forever.
    auto uri = ros::master::getURI();
    // A plain TCP connection with a deadline comes first. This bounds the wait on a master that is
    // down before ros::master::check and ros::start are tried.
    auto reach =
        check_tcp_reachable(ros::master::getHost(), static_cast<uint16_t>(ros::master::getPort()), master_timeout);
    if (!reach) return q2::Err(fmt::format("cannot reach the ROS master at {}: {}", uri, std::move(reach).error()));
    if (!ros::master::check()) return q2::Err(fmt::format("the ROS master at {} does not answer", uri));
    ros::start();
    // roscpp's get_loggers service frees the logging library's logger
    // repository (a double ownership in the Debian build): after one call
    // any later log record or the shutdown crashes the process. Offer only
    // set_logger_level.
    ros::ServiceManager::instance()->unadvertiseService(ros::names::resolve("~get_loggers"));
    // The constructor is reached through new here rather than make_shared.
    std::shared_ptr<RosNode> node(new RosNode());
    node->handle_ = std::make_unique<ros::NodeHandle>();
    // This one-thread spinner serves roscpp's global queue, i.e. the callbacks of handle_.
    node->spinner_ = std::make_unique<ros::AsyncSpinner>(1);
    node->spinner_->start();
    // A late stand-in for shutdown_ros_node(); registered after roscpp's
    // own handler, so it runs first. After a missed deadline roscpp is
    // still leaving on another thread and its own handler would wait for
    // it: the process then ends without returning from main.
    std::atexit(shutdown_at_exit);
    // Set only after every step has succeeded. The heap copy is never freed, so the node outlives
    // every other owner.
    g_node = new std::shared_ptr<RosNode>(node);
    return node;
  } catch (const std::exception& e) {
    // Exceptions from roscpp during start-up become text errors.
    return q2::Err(std::string(e.what()));
  }
}

const std::string& RosNode::name() const { return ros::this_node::getName(); }
const std::string& RosNode::host() const { return ros::network::getHost(); }
ros::NodeHandle& RosNode::handle() { return *handle_; }

// A payload that is not a list, or any entry that is not a string, fails the whole call.
q2::Result<std::vector<std::string>, std::string> RosNode::param_names() const {
  XmlRpc::XmlRpcValue args;
  args[0] = ros::this_node::getName();
  Q2_TRY(auto payload, master_call("getParamNames", args));
  if (payload.getType() != XmlRpc::XmlRpcValue::TypeArray) return q2::Err(std::string("the master sent no name list"));
  std::vector<std::string> names;
  for (int i = 0; i < payload.size(); ++i) {
    if (payload[i].getType() != XmlRpc::XmlRpcValue::TypeString)
      return q2::Err(std::string("the master sent a parameter name that is not a string"));
    names.push_back(static_cast<std::string>(payload[i]));
  }
  return names;
}

// The master's value is converted recursively. Any element of an unknown kind fails the call.
q2::Result<ParamValue, std::string> RosNode::get_param(const std::string& name) const {
  XmlRpc::XmlRpcValue args;
  args[0] = ros::this_node::getName();
  args[1] = name;
  Q2_TRY(auto payload, master_call("getParam", args));
  return to_param_value(payload);
}

q2::Result<std::string, std::string> RosNode::resolve(std::string_view name) const {
  try {
    return ros::names::resolve(std::string(name));
  } catch (const std::exception& e) {
    return q2::Err(std::string(e.what()));
  }
}

// A master code of -1 sets no_provider, which wait_for_service retries. A transport exception or a
// payload that is not a string is reported with no_provider false and is final.
q2::Result<std::string, RosNode::LookupError> RosNode::lookup_service(const std::string& resolved_name) const {
  XmlRpc::XmlRpcValue args, response, payload;
  args[0] = ros::this_node::getName();
  args[1] = resolved_name;
  try {
    if (ros::master::execute("lookupService", args, response, payload, false)) {
      if (payload.getType() == XmlRpc::XmlRpcValue::TypeString) return static_cast<std::string>(payload);
      return q2::Err(LookupError{false, "the master sent no service address"});
    }
  } catch (const std::exception& e) {
    return q2::Err(LookupError{false, e.what()});
  }
  return q2::Err(LookupError{master_code(response) == -1, master_error(response)});
}

// The deadline is checked only after a lookup, so even a zero timeout makes one lookup. With 250
// ms, lookups run at about 0, 100, 200 and 300 ms before the timeout error.
q2::Result<q2::Unit, std::string> RosNode::wait_for_service(const std::string& resolved_name,
                                                            std::chrono::milliseconds timeout) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto r = lookup_service(resolved_name);
    if (r) return q2::Unit{};
    if (!r.error().no_provider) return q2::Err(std::move(r).error().text);
    if (std::chrono::steady_clock::now() >= deadline)
      return q2::Err(fmt::format("timed out after {} ms waiting for service {}", timeout.count(), resolved_name));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// Makes a single lookup without waiting. A service that is not yet advertised fails here, so
// callers wanting to wait use wait_for_service first.
q2::Result<ServiceClient, std::string> RosNode::service_client(ServiceSpec spec) const {
  Q2_TRY(auto resolved, resolve(spec.name));
  auto uri = lookup_service(resolved);
  if (!uri) return q2::Err(std::move(uri).error().text);
  return ServiceClient::from_uri(spec, resolved, name(), *uri);
}

}  // namespace ros_link
