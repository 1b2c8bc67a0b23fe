// Tagged fields; see fields.h.
#include "journal/fields.h"

#include "journal/log_format.h"

namespace krv {

namespace {

// Least significant byte first, whatever the host's byte order: 0x0102 with width 2 goes out as 02
// 01.
void PutLittle(std::string& out, std::uint64_t v, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// Does no bounds check: the caller makes sure that `width` bytes follow `pos`.
std::uint64_t GetLittle(std::string_view bytes, std::size_t pos, int width) {
  std::uint64_t v = 0;
  for (int i = 0; i < width; ++i) {
    // Without the unsigned char step, a byte of 0x80 or more would sign-extend where char is
    // signed and spoil the higher bits.
    v |= static_cast<std::uint64_t>(
             static_cast<unsigned char>(bytes[pos + static_cast<std::size_t>(i)]))
         << (8 * i);
  }
  return v;
}

}  // namespace

void FieldWriter::Bytes(std::uint16_t tag, std::string_view value) {
  PutLittle(out_, tag, 2);
  PutLittle(out_, value.size(), 4);
  out_.append(value);
}

void FieldWriter::U64(std::uint16_t tag, std::uint64_t value) {
  PutLittle(out_, tag, 2);
  PutLittle(out_, 8, 4);
  PutLittle(out_, value, 8);
}

bool FieldReader::Next(std::uint16_t& tag, std::string_view& value) {
  // A failure sticks: once ok_ is false, each later call stops here.
  if (!ok_ || pos_ == bytes_.size()) return false;
  if (bytes_.size() - pos_ < journal_format::kFieldHeaderSize) {
    ok_ = false;
    return false;
  }
  tag = static_cast<std::uint16_t>(GetLittle(bytes_, pos_, 2));
  const std::uint64_t length = GetLittle(bytes_, pos_ + 2, 4);
  pos_ += journal_format::kFieldHeaderSize;
  // Compared with what is left, so a huge length cannot overflow a sum; `tag` is already
  // overwritten when this fails.
  if (bytes_.size() - pos_ < length) {
    ok_ = false;
    return false;
  }
  // A view into the reader's input, not a copy: it lasts only as long as those bytes.
  value = bytes_.substr(pos_, static_cast<std::size_t>(length));
  pos_ += static_cast<std::size_t>(length);
  return true;
}

bool ReadU64(std::string_view value, std::uint64_t& out) {
  if (value.size() != 8) return false;
  out = GetLittle(value, 0, 8);
  return true;
}

bool ReadInt(std::string_view value, std::int64_t& out) {
  std::uint64_t u = 0;
  if (!ReadU64(value, u)) return false;
  // Undoes the cast in FieldWriter::Int: -1 is stored as eight 0xff bytes and comes back as -1.
  out = static_cast<std::int64_t>(u);
  return true;
}

}  // namespace krv
