#pragma once
// The kind of another component's error, kept whole inside an application
// error: shown through its own display, description and debug texts, and
// still inspectable by its type.
#include <memory>
#include <string>
#include <utility>

namespace app {

class ForeignKind {
 public:
  template <class K>
  explicit ForeignKind(K kind) : p_(std::make_unique<Model<K>>(std::move(kind))) {}

  std::string display() const { return p_->display(); }
  std::string description() const { return p_->description(); }
  std::string debug() const { return p_->debug(); }

  // The wrapped kind when it is a K, else nullptr.
  template <class K>
  const K* get() const {
    auto* m = dynamic_cast<const Model<K>*>(p_.get());
    return m ? &m->kind : nullptr;
  }

 private:
  struct Concept {
    virtual ~Concept() = default;
    virtual std::string display() const = 0;
    virtual std::string description() const = 0;
    virtual std::string debug() const = 0;
  };
  template <class K>
  struct Model final : Concept {
    explicit Model(K k) : kind(std::move(k)) {}
    std::string display() const override { return kind.display(); }
    std::string description() const override { return kind.description(); }
    std::string debug() const override { return kind.debug(); }
    K kind;
  };
  std::unique_ptr<Concept> p_;
};

}  // namespace app
