// Tagged fields, the one codec of the journal's records and of the state a
// service carries in them (journal/log_format.h): each field is a u16 tag,
// a u32 length and the value.
#ifndef KRV_JOURNAL_FIELDS_H_
#define KRV_JOURNAL_FIELDS_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace krv {

class FieldWriter {
 public:
  void Bytes(std::uint16_t tag, std::string_view value);
  void U64(std::uint16_t tag, std::uint64_t value);
  void Int(std::uint16_t tag, std::int64_t value) { U64(tag, static_cast<std::uint64_t>(value)); }
  void Reserve(std::size_t bytes) { out_.reserve(bytes); }
  // The bytes written so far.
  const std::string& bytes() const { return out_; }
  std::string Take() { return std::move(out_); }

 private:
  std::string out_;
};

// Reads fields one by one. Next() is false at the end or at bytes that are
// not a whole field (then ok() is false too).
class FieldReader {
 public:
  explicit FieldReader(std::string_view bytes) : bytes_(bytes) {}
  bool Next(std::uint16_t& tag, std::string_view& value);
  bool ok() const { return ok_; }

 private:
  std::string_view bytes_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

// A value read as a u64: false unless it is 8 bytes.
bool ReadU64(std::string_view value, std::uint64_t& out);
bool ReadInt(std::string_view value, std::int64_t& out);

}  // namespace krv

#endif  // KRV_JOURNAL_FIELDS_H_
