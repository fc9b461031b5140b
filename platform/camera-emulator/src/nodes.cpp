/*
 * Implements the typed feature nodes and their map. Every setter takes the host's mutex through
 * lock(), then runs check_write, validates the value and stores it. It then runs on_set and
 * finally reports the write to the host. A node bound to a selector enumeration keeps one value
 * per selector entry and uses the slot of the current entry. A node without a host takes no lock
 * and skips the host's checks and notices.
 */
#include "camera-emulator/nodes.h"

#include <cmath>

#include "camera-emulator/exception.h"
#include "common/float_format.h"

namespace camemu {

// An empty unique_lock owns no mutex, so hostless nodes run unlocked.
std::unique_lock<std::mutex> Node::lock() const {
  if (!host_) return {};
  return std::unique_lock<std::mutex>(host_->node_mutex());
}

void Node::check_read() const {
  if (host_) host_->check_read(*this);
}

// Checks run in order: host rules, the writable flag, write_blocker, then the emulated refusal.
// Only the last throws OutOfRangeException.
void Node::check_write(const std::string& value_text) const {
  if (host_) host_->check_write(*this);
  if (!rules_.writable) throw AccessException(name_ + ": node is not writable");
  if (write_blocker) {
    std::string reason = write_blocker();
    if (!reason.empty()) throw AccessException(name_ + ": node is not writable: " + reason);
  }
  if (refuse_writes)
    throw OutOfRangeException(name_ + ": value " + value_text + " refused by the device (emulated fault)");
}

void Node::written(const std::string& value_text) const {
  if (host_) host_->node_written(*this, value_text);
}

// ---- IntegerNode

IntegerNode::IntegerNode(std::string name, NodeHost* host, Def def)
    : Node(std::move(name), host, def.rules), value_(def.value), min_(def.min), max_(def.max), inc_(def.inc) {}

// The two flags are ignored; all getters go through read().
int64_t IntegerNode::get_value(bool, bool) const {
  return read([&] { return value_locked(); });
}
int64_t IntegerNode::get_min() const {
  return read([&] { return min_locked(); });
}
int64_t IntegerNode::get_max() const {
  return read([&] { return max_locked(); });
}
int64_t IntegerNode::get_inc() const {
  return read([&] { return inc_; });
}

void IntegerNode::set_value(int64_t v, bool) {
  auto lk = lock();
  std::string text = std::to_string(v);
  check_write(text);
  // Bounds come from min_locked and max_locked, so a max_fn bound applies at the moment of the
  // write.
  int64_t lo = min_locked(), hi = max_locked();
  if (v < lo || v > hi)
    throw OutOfRangeException(name_ + ": value " + text + " must be between " + std::to_string(lo) + " and " +
                              std::to_string(hi));
  // Steps count from the minimum: with min 220 and inc 4, 224 passes and 222 is refused. An inc of
  // 0 or 1 skips this test.
  if (inc_ > 1 && (v - lo) % inc_ != 0)
    throw OutOfRangeException(name_ + ": value " + text + " must be " + std::to_string(lo) + " plus a multiple of " +
                              std::to_string(inc_));
  // The value is stored before on_set, so on_set sees it through value_locked. The host hears of
  // the write only after on_set has adjusted dependent nodes.
  int64_t old = value_;
  value_ = v;
  if (on_set) on_set(old, v);
  written(text);
}

// ---- FloatNode

FloatNode::FloatNode(std::string name, NodeHost* host, Def def)
    : Node(std::move(name), host, def.rules), value_(def.value), min_(def.min), max_(def.max) {}

double FloatNode::get_value(bool, bool) const {
  return read([&] { return value_locked(); });
}
double FloatNode::get_min() const {
  return read([&] { return min_; });
}
double FloatNode::get_max() const {
  return read([&] { return max_; });
}

void FloatNode::set_value(double v, bool) {
  auto lk = lock();
  std::string text = q2::shortest_f64(v);
  check_write(text);
  // The negated form also refuses NaN, for which both comparisons are false.
  if (!(v >= min_ && v <= max_))
    throw OutOfRangeException(name_ + ": value " + text + " must be between " + q2::shortest_f64(min_) + " and " +
                              q2::shortest_f64(max_));
  value_ = v;
  if (on_set) on_set(v);
  written(text);
}

// ---- BooleanNode

BooleanNode::BooleanNode(std::string name, NodeHost* host, Def def)
    : Node(std::move(name), host, def.rules), values_{def.value} {}

// Copies the current value into one slot per selector entry, so call it once the default is set.
void BooleanNode::selected_by(const EnumerationNode* selector) {
  selector_ = selector;
  values_.assign(selector->entries().size(), values_.front());
}
// Uses slot 0 when there is no selector.
size_t BooleanNode::slot() const { return selector_ ? selector_->index_locked() : 0; }
bool BooleanNode::value_locked() const { return values_[slot()]; }
void BooleanNode::store_locked(bool v) { values_[slot()] = v; }

bool BooleanNode::get_value(bool, bool) const {
  return read([&] { return value_locked(); });
}

void BooleanNode::set_value(bool v, bool) {
  auto lk = lock();
  std::string text = v ? "true" : "false";
  check_write(text);
  store_locked(v);
  written(text);
}

// ---- StringNode

StringNode::StringNode(std::string name, NodeHost* host, Def def)
    : Node(std::move(name), host, def.rules), value_(std::move(def.value)), max_length_(def.max_length) {}

std::string StringNode::get_value(bool, bool) const {
  return read([&] { return value_; });
}

void StringNode::set_value(const std::string& v, bool) {
  auto lk = lock();
  check_write(v);
  // The length is counted in bytes.
  if (v.size() > max_length_)
    throw OutOfRangeException(name_ + ": text of " + std::to_string(v.size()) + " bytes is longer than " +
                              std::to_string(max_length_));
  value_ = v;
  written(v);
}

// ---- EnumerationNode

EnumerationNode::EnumerationNode(std::string name, NodeHost* host, Def def)
    : Node(std::move(name), host, def.rules), entries_(std::move(def.entries)) {
  // The default must name an entry; its position becomes the stored index.
  size_t i = 0;
  while (i < entries_.size() && entries_[i] != def.value) ++i;
  if (i == entries_.size()) throw InvalidArgumentException(name_ + ": default '" + def.value + "' is no entry");
  indices_.push_back(i);
}

void EnumerationNode::selected_by(const EnumerationNode* selector) {
  selector_ = selector;
  indices_.assign(selector->entries().size(), indices_.front());
}
size_t EnumerationNode::slot() const { return selector_ ? selector_->index_locked() : 0; }
// compute_index, when set, replaces the stored index, and store_locked then has no effect on what
// is read.
size_t EnumerationNode::index_locked() const { return compute_index ? compute_index() : indices_[slot()]; }

// An unknown name throws and leaves the stored index unchanged.
void EnumerationNode::store_locked(const std::string& symbolic) {
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i] == symbolic) {
      indices_[slot()] = i;
      return;
    }
  throw InvalidArgumentException(name_ + ": '" + symbolic + "' is not an entry of this enumeration");
}

std::string EnumerationNode::get_value(bool, bool) const {
  return read([&] { return value_locked(); });
}

// An unknown name throws in store_locked, before on_set or the host's notice.
void EnumerationNode::set_value(const std::string& symbolic, bool) {
  auto lk = lock();
  check_write(symbolic);
  store_locked(symbolic);
  if (on_set) on_set(symbolic);
  written(symbolic);
}

// ---- CommandNode

CommandNode::CommandNode(std::string name, NodeHost* host, NodeRules rules) : Node(std::move(name), host, rules) {}

// The command's action runs under the lock, and the host is told only after on_execute returns
// without throwing.
void CommandNode::execute(bool) {
  auto lk = lock();
  check_write("execute");
  if (on_execute) on_execute();
  if (host_) host_->command_executed(*this);
}

// Always reports done, after read() has applied its read checks.
bool CommandNode::is_done(bool) const {
  return read([&] { return true; });
}

// ---- NodeMap

Node* NodeMap::get_node(const std::string& name) const {
  auto it = nodes_.find(name);
  return it == nodes_.end() ? nullptr : it->second.get();
}

// Duplicate names throw, and the map keeps the node that was already there.
void NodeMap::add_node(std::unique_ptr<Node> node) {
  std::string name = node->name();
  if (nodes_.count(name)) throw LogicalErrorException("node map: node " + name + " exists already");
  nodes_.emplace(std::move(name), std::move(node));
}

// Moves the node into hidden_ so it stays alive while get_node and names no longer find it.
// Unknown names are ignored.
void NodeMap::hide(const std::string& name) {
  auto it = nodes_.find(name);
  if (it == nodes_.end()) return;
  hidden_.emplace(it->first, std::move(it->second));
  nodes_.erase(it);
}

std::vector<std::string> NodeMap::names() const {
  std::vector<std::string> out;
  for (const auto& [name, node] : nodes_) out.push_back(name);
  return out;
}

}  // namespace camemu
