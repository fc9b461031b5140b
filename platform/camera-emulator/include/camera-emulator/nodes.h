#pragma once
// Feature nodes of a device or stream grabber: integer, float, boolean,
// string, enumeration and command nodes with ranges and increments, and
// the node map that finds them by name.
//
// Every value access locks the owner's mutex and asks the owner whether the
// node may be read or written now (device open, access mode, acquisition
// running, device removed); failures throw GenericException subclasses.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace camemu {

// A node's principal interface type (numbering fixed: 0 to 11).
enum class InterfaceType : int {
  Value = 0,
  Base = 1,
  Integer = 2,
  Boolean = 3,
  Command = 4,
  Float = 5,
  String = 6,
  Register = 7,
  Category = 8,
  Enumeration = 9,
  EnumEntry = 10,
  Port = 11,
};

class Node;

// What a node needs of its owner. Implemented by the device; a node without
// a host (made by a test) is always readable and writable.
class NodeHost {
 public:
  virtual ~NodeHost() = default;
  virtual std::mutex& node_mutex() = 0;
  virtual void check_read(const Node& node) = 0;
  virtual void check_write(const Node& node) = 0;
  virtual void node_written(const Node& node, const std::string& value_text) = 0;
  virtual void command_executed(const Node& node) = 0;
};

// Write rules shared by all value nodes.
struct NodeRules {
  bool writable = true;
  bool locked_while_acquiring = false;  // not writable while acquisition runs
  bool locked_while_prepared = false;   // not writable while the grab is prepared
  bool grabber_node = false;            // needs Stream access instead of Control
};

class Node {
 public:
  virtual ~Node() = default;
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  const std::string& name() const { return name_; }
  virtual InterfaceType principal_interface_type() const = 0;

  const NodeRules& rules() const { return rules_; }
  // Device setup and tests: further reasons to refuse a write (returns the
  // reason, or an empty text when the write may go on); runs under the lock.
  std::function<std::string()> write_blocker;
  // Fault injection: every write throws.
  bool refuse_writes = false;

 protected:
  Node(std::string name, NodeHost* host, NodeRules rules) : name_(std::move(name)), host_(host), rules_(rules) {}
  std::unique_lock<std::mutex> lock() const;
  void check_read() const;
  // f() under the owner's lock once the node may be read.
  template <class F>
  auto read(F&& f) const {
    auto lk = lock();
    check_read();
    return f();
  }
  // Checks everything that may refuse a write, `value_text` names the value.
  void check_write(const std::string& value_text) const;
  void written(const std::string& value_text) const;

  std::string name_;
  NodeHost* host_;
  NodeRules rules_;
};

// Storage of a value that may depend on a selector (one slot per entry).
class EnumerationNode;

class IntegerNode : public Node {
 public:
  struct Def {
    int64_t value = 0;
    int64_t min = 0;
    int64_t max = INT64_MAX;
    int64_t inc = 1;
    NodeRules rules;
  };
  IntegerNode(std::string name, NodeHost* host, Def def);
  InterfaceType principal_interface_type() const override { return InterfaceType::Integer; }

  int64_t get_value(bool verify = false, bool ignore_cache = false) const;
  int64_t get_min() const;
  int64_t get_max() const;
  int64_t get_inc() const;
  void set_value(int64_t value, bool verify = true);

  // Owner side (lock held).
  int64_t value_locked() const { return compute ? compute() : value_; }
  int64_t min_locked() const { return min_fn ? min_fn() : min_; }
  int64_t max_locked() const { return max_fn ? max_fn() : max_; }
  void store_locked(int64_t v) { value_ = v; }

  std::function<int64_t()> compute;  // a read-only value computed from others
  std::function<int64_t()> min_fn, max_fn;
  std::function<void(int64_t old_value, int64_t new_value)> on_set;

 private:
  int64_t value_, min_, max_, inc_;
};

class FloatNode : public Node {
 public:
  struct Def {
    double value = 0;
    double min = 0;
    double max = 0;
    NodeRules rules;
  };
  FloatNode(std::string name, NodeHost* host, Def def);
  InterfaceType principal_interface_type() const override { return InterfaceType::Float; }

  double get_value(bool verify = false, bool ignore_cache = false) const;
  double get_min() const;
  double get_max() const;
  void set_value(double value, bool verify = true);

  double value_locked() const { return compute ? compute() : value_; }
  void store_locked(double v) { value_ = v; }

  std::function<double()> compute;
  std::function<void(double new_value)> on_set;

 private:
  double value_, min_, max_;
};

class BooleanNode : public Node {
 public:
  struct Def {
    bool value = false;
    NodeRules rules;
  };
  BooleanNode(std::string name, NodeHost* host, Def def);
  InterfaceType principal_interface_type() const override { return InterfaceType::Boolean; }

  bool get_value(bool verify = false, bool ignore_cache = false) const;
  void set_value(bool value, bool verify = true);

  // One value per entry of `selector` (set before first use).
  void selected_by(const EnumerationNode* selector);
  bool value_locked() const;
  void store_locked(bool v);

 private:
  size_t slot() const;
  const EnumerationNode* selector_ = nullptr;
  std::vector<bool> values_;
};

class StringNode : public Node {
 public:
  struct Def {
    std::string value;
    size_t max_length = 1024;
    NodeRules rules;
  };
  StringNode(std::string name, NodeHost* host, Def def);
  InterfaceType principal_interface_type() const override { return InterfaceType::String; }

  std::string get_value(bool verify = false, bool ignore_cache = false) const;
  void set_value(const std::string& value, bool verify = true);
  void store_locked(std::string v) { value_ = std::move(v); }

 private:
  std::string value_;
  size_t max_length_;
};

class EnumerationNode : public Node {
 public:
  struct Def {
    std::vector<std::string> entries;
    std::string value;  // one of `entries`
    NodeRules rules;
  };
  EnumerationNode(std::string name, NodeHost* host, Def def);
  InterfaceType principal_interface_type() const override { return InterfaceType::Enumeration; }

  // Symbolic name of the current entry.
  std::string get_value(bool verify = false, bool ignore_cache = false) const;
  // Throws InvalidArgumentException for a name that is no entry.
  void set_value(const std::string& symbolic, bool verify = true);
  const std::vector<std::string>& entries() const { return entries_; }

  void selected_by(const EnumerationNode* selector);
  size_t index_locked() const;
  const std::string& value_locked() const { return entries_[index_locked()]; }
  void store_locked(const std::string& symbolic);
  // Value of the slot of a given selector entry (lock held).
  const std::string& value_for_locked(size_t selector_index) const { return entries_[indices_[selector_index]]; }

  std::function<void(const std::string& new_value)> on_set;
  std::function<size_t()> compute_index;  // a read-only entry computed from others

 private:
  size_t slot() const;
  std::vector<std::string> entries_;
  const EnumerationNode* selector_ = nullptr;
  std::vector<size_t> indices_;
};

class CommandNode : public Node {
 public:
  CommandNode(std::string name, NodeHost* host, NodeRules rules = {});
  InterfaceType principal_interface_type() const override { return InterfaceType::Command; }

  void execute(bool verify = true);
  bool is_done(bool verify = true) const;

  std::function<void()> on_execute;  // runs under the owner's lock
};

class CategoryNode : public Node {
 public:
  CategoryNode(std::string name, NodeHost* host) : Node(std::move(name), host, NodeRules{}) {}
  InterfaceType principal_interface_type() const override { return InterfaceType::Category; }
};

class NodeMap {
 public:
  // The node of that name, or nullptr.
  Node* get_node(const std::string& name) const;

  template <class T>
  T& add(std::unique_ptr<T> node) {
    T& ref = *node;
    add_node(std::move(node));
    return ref;
  }
  // The node stays alive (the owner may refer to it) but cannot be found.
  void hide(const std::string& name);
  std::vector<std::string> names() const;

 private:
  void add_node(std::unique_ptr<Node> node);
  std::map<std::string, std::unique_ptr<Node>, std::less<>> nodes_;
  std::map<std::string, std::unique_ptr<Node>, std::less<>> hidden_;
};

}  // namespace camemu
