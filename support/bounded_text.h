// A text of at most N bytes, stored with its length.
//
// Every assignment keeps the first N bytes of the value, so a value of the
// run context can never grow past its bound whatever is assigned to it.
// Bytes are bytes: NUL and bytes above 127 are ordinary characters.
#ifndef KRV_SUPPORT_BOUNDED_TEXT_H_
#define KRV_SUPPORT_BOUNDED_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace krv {

template <std::size_t N>
class BoundedText {
 public:
  static constexpr std::size_t kBound = N;

  BoundedText() = default;
  BoundedText(std::string_view value) { Assign(value); }    // NOLINT: implicit by design
  BoundedText(const std::string& value) { Assign(value); }  // NOLINT
  BoundedText(const char* value) { Assign(value); }         // NOLINT

  BoundedText& operator=(std::string_view value) { return Assign(value); }
  BoundedText& operator=(const std::string& value) { return Assign(value); }
  BoundedText& operator=(const char* value) { return Assign(value); }

  const std::string& str() const { return value_; }
  operator const std::string&() const { return value_; }  // NOLINT
  std::size_t size() const { return value_.size(); }
  bool empty() const { return value_.empty(); }
  char operator[](std::size_t i) const { return value_[i]; }
  void clear() { value_.clear(); }

  friend std::string operator+(const BoundedText& a, const std::string& b) { return a.value_ + b; }
  friend std::string operator+(const std::string& a, const BoundedText& b) { return a + b.value_; }
  friend std::string operator+(const BoundedText& a, const char* b) { return a.value_ + b; }
  friend std::string operator+(const char* a, const BoundedText& b) { return a + b.value_; }
  friend std::string operator+(const BoundedText& a, char b) { return a.value_ + b; }
  friend std::string operator+(char a, const BoundedText& b) { return a + b.value_; }
  template <std::size_t M>
  friend std::string operator+(const BoundedText& a, const BoundedText<M>& b) {
    return a.value_ + b.str();
  }

  friend bool operator==(const BoundedText& a, std::string_view b) { return a.value_ == b; }
  template <std::size_t M>
  friend bool operator==(const BoundedText& a, const BoundedText<M>& b) {
    return a.value_ == b.str();
  }

 private:
  BoundedText& Assign(std::string_view value) {
    value_.assign(value.substr(0, N));
    return *this;
  }
  std::string value_;
};

// The bound of every ordinary text of the system.
constexpr std::size_t kTextBound = 255;
using Text = BoundedText<kTextBound>;

// The first kTextBound bytes of `s`: the cut that every text result gets.
inline std::string Cut(std::string s) {
  if (s.size() > kTextBound) s.resize(kTextBound);
  return s;
}

}  // namespace krv

#endif  // KRV_SUPPORT_BOUNDED_TEXT_H_
