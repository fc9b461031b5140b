#pragma once
// SharedText: an immutable text whose copies share one block of memory.
// A copy costs a reference count, never an allocation; making a text from
// other bytes allocates once (the bytes and a closing NUL in one block; the
// empty text allocates nothing). Texts compare by content, with each other
// and with anything that reads as a std::string_view.
//
//   q2::SharedText name = "Basler-21990837";  // one allocation
//   q2::SharedText copy = name;               // none
//   std::string_view bytes = name;
//   auto event = q2::SharedText::concat({head, number, tail});  // one allocation
//   // A text written in place: fill(char* out) writes exactly `size` bytes.
//   auto other = q2::SharedText::build(size, [&](char* out) { ... });
#include <concepts>
#include <cstddef>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace q2 {

class SharedText {
 public:
  SharedText() noexcept = default;
  SharedText(std::string_view text);  // NOLINT: texts pass where shared texts are taken
  SharedText(const char* text) : SharedText(std::string_view(text)) {}         // NOLINT
  SharedText(const std::string& text) : SharedText(std::string_view(text)) {}  // NOLINT

  SharedText(const SharedText&) noexcept = default;
  SharedText& operator=(const SharedText&) noexcept = default;
  SharedText(SharedText&& o) noexcept : bytes_(std::move(o.bytes_)), size_(std::exchange(o.size_, 0)) {}
  SharedText& operator=(SharedText&& o) noexcept {
    bytes_ = std::move(o.bytes_);
    size_ = std::exchange(o.size_, 0);
    return *this;
  }

  // A text of `size` bytes that fill(char* out) writes in place.
  template <class Fill>
  static SharedText build(std::size_t size, Fill&& fill) {
    SharedText t;
    if (size == 0) return t;
    auto block = std::make_shared_for_overwrite<char[]>(size + 1);
    fill(block.get());
    block[size] = '\0';
    t.bytes_ = std::move(block);
    t.size_ = size;
    return t;
  }

  // The parts one after the other, in one block.
  static SharedText concat(std::initializer_list<std::string_view> parts);

  std::string_view view() const noexcept { return {data(), size_}; }
  operator std::string_view() const noexcept { return view(); }  // NOLINT: reads as its bytes
  // The bytes, followed by a NUL.
  const char* data() const noexcept { return bytes_ ? bytes_.get() : ""; }
  const char* c_str() const noexcept { return data(); }
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  std::string str() const { return std::string(view()); }
  std::size_t find(std::string_view s, std::size_t pos = 0) const noexcept { return view().find(s, pos); }

  // Becomes a new text: this one followed by `more` (other copies keep the
  // old text).
  SharedText& operator+=(std::string_view more);

  friend bool operator==(const SharedText& a, const SharedText& b) noexcept {
    return a.bytes_ == b.bytes_ || a.view() == b.view();
  }
  template <class T>
  requires(std::convertible_to<const T&, std::string_view> && !std::same_as<T, SharedText>) friend bool operator==(
      const SharedText& a, const T& b) noexcept(noexcept(std::string_view(b))) {
    return a.view() == std::string_view(b);
  }

 private:
  std::shared_ptr<const char[]> bytes_;  // size_ bytes and a NUL; null for the empty text
  std::size_t size_ = 0;
};

// Writes the bytes (as a std::string would be written).
std::ostream& operator<<(std::ostream& out, const SharedText& text);

}  // namespace q2
