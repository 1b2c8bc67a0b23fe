// The record codec of KRV.JNL; see record_codec.h. Format 2 is laid out
// in journal/log_format.h; format 1, which the reader still takes, here.
//
// Record layout of format 1, all integers little-endian:
//   "KJNL"  u32 payload length  u32 CRC-32 of the payload  payload
// payload:
//   u64 sequence (each record one more than the one before it)
//   u32 inputs, each: str name, u64 handled, u64 prefix hash, u64 hashed to,
//       u32 begun count, u64 each, str resume state
//   u32 renames, each: str pending, str final
//   u32 writes, each: str file, u64 offset, str bytes
//   str log name, u64 log offset, str log bytes
//   u32 removals, each: str name
//   the reply table, absent in a record of the earlier format: str prefix,
//       u32 runs, each: u32 first number + 32768, u32 count (ascending,
//       apart from each other)
// str is a u32 length and the bytes.
#include "journal/record_codec.h"

#include <array>
#include <bitset>
#include <string_view>
#include <utility>

#include "journal/fields.h"
#include "journal/log_format.h"

namespace krv {

namespace {

// Turns journal records into bytes and back, in two payload layouts that share one frame of magic,
// length and CRC-32. On the way out, EncodeJournalRecord has one of the two payload builders make
// the payload and then puts the frame in front of it. On the way in, DecodeJournal checks the
// frame first and only then hands the payload to DecodePayload (fixed order, read through Reader)
// or DecodeFormat2Payload (tagged fields, passed down through ReadFields to the Take functions).
// Reply numbers travel in both layouts as runs, made by RunsOf. No state is kept between calls, so
// a change to a payload builder needs the matching change in its decoder.
constexpr std::size_t kHeaderSize = journal_format::kHeaderSize;

void PutU32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
void PutU64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
void PutStr(std::string& out, const std::string& s) {
  PutU32(out, static_cast<std::uint32_t>(s.size()));
  out += s;
}

// Reads a payload; every getter fails once the bytes run out.
struct Reader {
  // A reference, not a copy: the string has to outlive the Reader, so a temporary must not be
  // passed in.
  const std::string& bytes;
  std::size_t pos = 0;
  // Once false it stays false, and the getters then return 0 or an empty string without moving. A
  // caller can therefore read several fields in a row and test ok once at the end.
  bool ok = true;

  bool Need(std::size_t n) {
    // Compares with the bytes left rather than testing pos + n, which could wrap for a huge n. The
    // subtraction itself can't wrap because pos only moves after Need has agreed, and so stays
    // within the size.
    if (!ok || bytes.size() - pos < n) ok = false;
    return ok;
  }
  std::uint64_t Int(int width) {
    if (!Need(static_cast<std::size_t>(width))) return 0;
    std::uint64_t v = 0;
    for (int i = 0; i < width; ++i) {
      // The cast to unsigned char comes first, as a plain char may be signed: a byte 0x80 would
      // otherwise widen to a value with all its upper bits set and spoil the bytes above it.
      v |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[pos + i])) << (8 * i);
    }
    pos += static_cast<std::size_t>(width);
    return v;
  }
  std::uint32_t U32() { return static_cast<std::uint32_t>(Int(4)); }
  std::uint64_t U64() { return Int(8); }
  std::string Str() {
    const std::uint32_t n = U32();
    if (!Need(n)) return std::string();
    std::string s = bytes.substr(pos, n);
    pos += n;
    return s;
  }
  // A count of items of at least `minSize` bytes each: never more than
  // the bytes left could hold, so a damaged count allocates nothing.
  std::uint32_t Count(std::size_t minSize) {
    const std::uint32_t n = U32();
    // Dividing the bytes left avoids the overflow that n * minSize could have. With 20 bytes left
    // and items of at least 8 bytes, 20 / 8 = 2, so a count of 3 is refused. minSize must not be
    // zero.
    if (ok && n > (bytes.size() - pos) / minSize) ok = false;
    return ok ? n : 0;
  }
};

// Reads the fields purely by position, so the order here must match Format1Payload. On false the
// record may be partly filled; DecodeJournal then drops it.
bool DecodePayload(const std::string& payload, JournalRecord& record) {
  Reader in{payload};
  record.sequence = in.U64();
  const std::uint32_t inputs = in.Count(32);
  for (std::uint32_t i = 0; i < inputs && in.ok; ++i) {
    JournalInput input;
    // Format 1 has no field for the state format, so it is set here and not left to the default of
    // JournalInput.
    input.stateFormat = 1;
    input.name = in.Str();
    input.handled = in.U64();
    input.prefixHash = in.U64();
    input.hashedTo = in.U64();
    const std::uint32_t begun = in.Count(8);
    for (std::uint32_t b = 0; b < begun && in.ok; ++b) input.begunCommands.push_back(in.U64());
    input.resumeState = in.Str();
    record.inputs.push_back(std::move(input));
  }
  JournalEffects& fx = record.effects;
  const std::uint32_t renames = in.Count(8);
  for (std::uint32_t i = 0; i < renames && in.ok; ++i) {
    JournalRename r;
    r.pending = in.Str();
    r.final = in.Str();
    fx.renames.push_back(std::move(r));
  }
  const std::uint32_t writes = in.Count(16);
  for (std::uint32_t i = 0; i < writes && in.ok; ++i) {
    JournalWrite w;
    w.file = in.Str();
    w.offset = in.U64();
    w.bytes = in.Str();
    fx.writes.push_back(std::move(w));
  }
  fx.logName = in.Str();
  fx.logOffset = in.U64();
  fx.logBytes = in.Str();
  const std::uint32_t removals = in.Count(4);
  for (std::uint32_t i = 0; i < removals && in.ok; ++i) fx.removals.push_back(in.Str());
  // The reply table is optional and has no flag of its own: a payload that ends exactly here has
  // none. Even an empty table takes 8 bytes, for the prefix length and the run count, so the two
  // cases can't be confused. After a failed read the code falls through, and the last return gives
  // false.
  if (in.ok && in.pos == payload.size()) return true;  // no reply table
  JournalReplyTable table;
  table.prefix = in.Str();
  const std::uint32_t runs = in.Count(8);
  std::uint64_t next = 0;  // where the next run may begin
  for (std::uint32_t i = 0; i < runs && in.ok; ++i) {
    // Held in 64 bits so that first + count can't wrap before it is compared with the table size.
    const std::uint64_t first = in.U32();
    const std::uint64_t count = in.U32();
    if (first < next || count == 0 || first + count > table.names.size()) return false;
    for (std::uint64_t n = first; n < first + count; ++n) table.names.set(n);
    // The extra 1 keeps a free number between runs. After the run 0+3 the next may begin at 4: one
    // at 2 would overlap, and one at 3 should have been part of the first run.
    next = first + count + 1;
  }
  record.replies = std::move(table);
  // Bytes left over after the table are damage too, even when all the reads succeeded.
  return in.ok && in.pos == payload.size();
}

// Applies to a tagged field the rules DecodePayload applies to its table: ascending runs, none
// empty, a gap between them, none past the last number. The number of runs follows from the
// field's length, so an empty field is valid and sets nothing. Bits are added to `names` without
// clearing it, and those of earlier runs stay set when a later one is refused.
bool RunsInto(std::string_view runs, std::bitset<65536>& names) {
  if (runs.size() % 8 != 0) return false;
  std::uint64_t next = 0;  // where the next run may begin
  for (std::size_t at = 0; at < runs.size(); at += 8) {
    std::uint64_t first = 0;
    std::uint64_t count = 0;
    for (int i = 0; i < 4; ++i) {
      first |= static_cast<std::uint64_t>(static_cast<unsigned char>(runs[at + i])) << (8 * i);
      count |= static_cast<std::uint64_t>(static_cast<unsigned char>(runs[at + 4 + i])) << (8 * i);
    }
    if (first < next || count == 0 || first + count > names.size()) return false;
    for (std::uint64_t n = first; n < first + count; ++n) names.set(n);
    next = first + count + 1;
  }
  return true;
}

// Reads the fields of `bytes` with `take` (false: damaged); an unknown tag
// is skipped, one that must be understood makes the record unreadable.
template <typename Take>
bool ReadFields(std::string_view bytes, bool* newerFormat, Take take) {
  FieldReader in(bytes);
  std::uint16_t tag = 0;
  std::string_view value;
  while (in.Next(tag, value)) {
    const int known = take(tag, value);  // 1 taken, 0 unknown, -1 damaged
    if (known < 0) return false;
    // The tag itself carries the bit that decides, so a reader can judge a field it has never
    // heard of: without the bit the field is passed over, with it reading stops and the caller
    // learns that the record is of a newer format.
    if (known == 0 && (tag & journal_format::kMustUnderstand) != 0) {
      if (newerFormat != nullptr) *newerFormat = true;
      return false;
    }
  }
  // Next returns false at the end and on a malformed field alike; ok() tells the two apart.
  return in.ok();
}

// Each reader of a field's own fields: 1 taken, 0 a tag it does not know,
// -1 damaged.
int TakeInputField(std::uint16_t tag, std::string_view v, JournalInput& input) {
  namespace f = journal_format;
  std::uint64_t n = 0;
  switch (tag) {
    case f::kInputName:
      input.name = v;
      return 1;
    case f::kInputHandled:
      return ReadU64(v, input.handled) ? 1 : -1;
    case f::kInputPrefixHash:
      return ReadU64(v, input.prefixHash) ? 1 : -1;
    case f::kInputHashedTo:
      return ReadU64(v, input.hashedTo) ? 1 : -1;
    case f::kInputBegun:
      if (!ReadU64(v, n)) return -1;
      // The field is repeated, one for each begun command, so the order of the fields is the order
      // of the list.
      input.begunCommands.push_back(n);
      return 1;
    case f::kInputState:
      input.resumeState = v;
      return 1;
    case f::kInputEnds:
      return ReadU64(v, input.endsHere) ? 1 : -1;
    case f::kInputStateFormat:
      // A state format outside 1 to 2 counts as damage, not as a newer build; newerFormat is left
      // as it was.
      if (!ReadU64(v, n) || n < 1 || n > 2) return -1;
      input.stateFormat = static_cast<int>(n);
      return 1;
    default:
      return 0;
  }
}

int TakeRenameField(std::uint16_t tag, std::string_view v, JournalRename& r) {
  namespace f = journal_format;
  if (tag == f::kRenamePending) r.pending = v;
  if (tag == f::kRenameFinal) r.final = v;
  return tag == f::kRenamePending || tag == f::kRenameFinal ? 1 : 0;
}

int TakeWriteField(std::uint16_t tag, std::string_view v, JournalWrite& w) {
  namespace f = journal_format;
  // The offset is handled first because it is the one field here whose value can be malformed; the
  // other two take whatever bytes they are given.
  if (tag == f::kWriteOffset) return ReadU64(v, w.offset) ? 1 : -1;
  if (tag == f::kWriteFile) w.file = v;
  if (tag == f::kWriteBytes) w.bytes = v;
  return tag == f::kWriteFile || tag == f::kWriteBytes ? 1 : 0;
}

int TakeLogField(std::uint16_t tag, std::string_view v, JournalEffects& fx) {
  namespace f = journal_format;
  if (tag == f::kLogOffset) return ReadU64(v, fx.logOffset) ? 1 : -1;
  if (tag == f::kLogName) fx.logName = v;
  if (tag == f::kLogBytes) fx.logBytes = v;
  return tag == f::kLogName || tag == f::kLogBytes ? 1 : 0;
}

int TakeRepliesField(std::uint16_t tag, std::string_view v, JournalReplyTable& table) {
  namespace f = journal_format;
  if (tag == f::kRepliesRuns) return RunsInto(v, table.names) ? 1 : -1;
  if (tag == f::kRepliesMayMake) {
    // Set before the runs are read, so that a field with no runs gives a present but empty set.
    // Without the field mayMake stays unset, which means "not said" and not "none".
    table.mayMake.emplace();
    return RunsInto(v, *table.mayMake) ? 1 : -1;
  }
  if (tag == f::kRepliesPrefix) table.prefix = v;
  return tag == f::kRepliesPrefix ? 1 : 0;
}

// Reads the fields of `value` into `item` with `take`, as ReadFields.
template <typename Item, typename Take>
bool ReadItem(std::string_view value, bool* newer, Item& item, Take take) {
  // An inner field that must be understood sets `newer` here, and the caller's -1 then ends the
  // outer read without clearing it. That is how a newer field nested in an item still reaches
  // DecodeJournal as a newer format.
  return ReadFields(value, newer, [&item, take](std::uint16_t t, std::string_view v) {
    return take(t, v, item);
  });
}

int TakeRecordField(std::uint16_t tag, std::string_view value, JournalRecord& record,
                    bool& sequenced, bool* newer) {
  namespace f = journal_format;
  JournalEffects& fx = record.effects;
  switch (tag) {
    case f::kSequence:
      sequenced = true;
      return ReadU64(value, record.sequence) ? 1 : -1;
    case f::kInput: {
      JournalInput input;
      // The name is tested after the whole item has been read, since the fields are tagged and may
      // come in any order or be absent; an absent name shows as an empty one.
      if (!ReadItem(value, newer, input, TakeInputField) || input.name.empty()) return -1;
      record.inputs.push_back(std::move(input));
      return 1;
    }
    case f::kRename: {
      JournalRename r;
      if (!ReadItem(value, newer, r, TakeRenameField) || r.pending.empty() || r.final.empty()) {
        return -1;
      }
      fx.renames.push_back(std::move(r));
      return 1;
    }
    case f::kWrite: {
      JournalWrite w;
      if (!ReadItem(value, newer, w, TakeWriteField) || w.file.empty()) return -1;
      fx.writes.push_back(std::move(w));
      return 1;
    }
    case f::kLog:
      // Read straight into the effects, not into a fresh item as the others are, because a record
      // has one log part and not a list of them.
      return ReadItem(value, newer, fx, TakeLogField) ? 1 : -1;
    case f::kRemoval:
      if (value.empty()) return -1;
      fx.removals.emplace_back(value);
      return 1;
    case f::kMade:
      if (value.empty()) return -1;
      record.made.emplace_back(value);
      return 1;
    case f::kMarked:
      if (value.empty()) return -1;
      record.marked.emplace_back(value);
      return 1;
    case f::kReplies: {
      JournalReplyTable table;
      if (!ReadItem(value, newer, table, TakeRepliesField)) return -1;
      record.replies = std::move(table);
      return 1;
    }
    default:
      return 0;
  }
}

bool DecodeFormat2Payload(const std::string& payload, JournalRecord& record, bool* newer) {
  bool sequenced = false;
  const bool whole = ReadFields(payload, newer, [&](std::uint16_t tag, std::string_view value) {
    return TakeRecordField(tag, value, record, sequenced, newer);
  });
  // A payload without a sequence field is refused even if all its fields were well formed:
  // DecodeJournal could not place the record among its neighbours.
  return whole && sequenced;
}

}  // namespace

// `hash` is the running state, so a long text can be hashed in pieces: passing the result for the
// first part as `hash` for the second gives the same value as one call over both. With size 0 it
// returns `hash` unchanged.
std::uint64_t Fnv1a64(std::uint64_t hash, const char* bytes, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    hash ^= static_cast<unsigned char>(bytes[i]);
    hash *= 1099511628211ULL;
  }
  return hash;
}

// The common reflected CRC-32, as zlib computes it: "123456789" gives 0xCBF43926 and an empty
// string gives 0. The table is built once, on the first call.
std::uint32_t Crc32(const std::string& bytes) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320U ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  std::uint32_t crc = 0xFFFFFFFFU;
  for (const char ch : bytes)
    crc = table[(crc ^ static_cast<unsigned char>(ch)) & 0xff] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFU;
}

namespace {

// Writes each longest run of set bits as two u32, the first number and the count. Bits 0, 1, 2 and
// 7 become 0+3 and 7+1, 16 bytes in all. Taking the longest run is what leaves the gap that both
// readers insist on.
std::string RunsOf(const std::bitset<65536>& names) {
  std::string runs;
  const std::size_t size = names.size();
  for (std::size_t n = 0; n < size; ++n) {
    if (!names.test(n)) continue;
    std::size_t end = n;
    while (end < size && names.test(end)) ++end;
    PutU32(runs, static_cast<std::uint32_t>(n));
    PutU32(runs, static_cast<std::uint32_t>(end - n));
    // The loop's own ++n then steps past `end`, which is either a clear bit or the end of the set,
    // so nothing is missed.
    n = end;
  }
  return runs;
}

std::string Format2Payload(std::uint64_t sequence, const std::vector<JournalInput>& inputs,
                           const JournalEffects& fx,
                           const std::optional<JournalReplyTable>& replies,
                           const std::vector<std::string>& made,
                           const std::vector<std::string>& marked) {
  namespace f = journal_format;
  FieldWriter out;
  out.U64(f::kSequence, sequence);
  for (const JournalInput& input : inputs) {
    FieldWriter in;
    in.Bytes(f::kInputName, input.name);
    in.U64(f::kInputHandled, input.handled);
    in.U64(f::kInputPrefixHash, input.prefixHash);
    in.U64(f::kInputHashedTo, input.hashedTo);
    for (const std::uint64_t b : input.begunCommands) in.U64(f::kInputBegun, b);
    in.Bytes(f::kInputState, input.resumeState);
    // Written only when it isn't 0, and the state format below only when it isn't 2. The reader
    // leaves an absent field at the default of JournalInput, so those defaults must stay 0 and 2
    // for records to read back the same.
    if (input.endsHere != 0) in.U64(f::kInputEnds, input.endsHere);
    if (input.stateFormat != 2)
      in.U64(f::kInputStateFormat, static_cast<std::uint64_t>(input.stateFormat));
    out.Bytes(f::kInput, in.bytes());
  }
  for (const JournalRename& r : fx.renames) {
    FieldWriter rename;
    rename.Bytes(f::kRenamePending, r.pending);
    rename.Bytes(f::kRenameFinal, r.final);
    out.Bytes(f::kRename, rename.bytes());
  }
  for (const JournalWrite& w : fx.writes) {
    FieldWriter write;
    write.Bytes(f::kWriteFile, w.file);
    write.U64(f::kWriteOffset, w.offset);
    write.Bytes(f::kWriteBytes, w.bytes);
    out.Bytes(f::kWrite, write.bytes());
  }
  // The bytes decide whether there is a log part: a name or offset without bytes is not written
  // and does not read back.
  if (!fx.logBytes.empty()) {
    FieldWriter log;
    log.Bytes(f::kLogName, fx.logName);
    log.U64(f::kLogOffset, fx.logOffset);
    log.Bytes(f::kLogBytes, fx.logBytes);
    out.Bytes(f::kLog, log.bytes());
  }
  for (const std::string& n : fx.removals) out.Bytes(f::kRemoval, n);
  for (const std::string& n : made) out.Bytes(f::kMade, n);
  for (const std::string& n : marked) out.Bytes(f::kMarked, n);
  if (replies) {
    FieldWriter table;
    table.Bytes(f::kRepliesPrefix, replies->prefix);
    table.Bytes(f::kRepliesRuns, RunsOf(replies->names));
    // Left out when unset, yet written with an empty value when the set holds no number, so that
    // TakeRepliesField can tell the two apart.
    if (replies->mayMake) table.Bytes(f::kRepliesMayMake, RunsOf(*replies->mayMake));
    out.Bytes(f::kReplies, table.bytes());
  }
  return out.Take();
}

// Writes counts and values with no tags, in the order DecodePayload reads them. The layout has no
// place for endsHere, stateFormat, mayMake, or the made and marked names, so these don't survive a
// round trip.
std::string Format1Payload(std::uint64_t sequence, const std::vector<JournalInput>& inputs,
                           const JournalEffects& fx,
                           const std::optional<JournalReplyTable>& replies) {
  std::string payload;
  PutU64(payload, sequence);
  PutU32(payload, static_cast<std::uint32_t>(inputs.size()));
  for (const JournalInput& input : inputs) {
    PutStr(payload, input.name);
    PutU64(payload, input.handled);
    PutU64(payload, input.prefixHash);
    PutU64(payload, input.hashedTo);
    PutU32(payload, static_cast<std::uint32_t>(input.begunCommands.size()));
    for (const std::uint64_t b : input.begunCommands) PutU64(payload, b);
    PutStr(payload, input.resumeState);
  }
  PutU32(payload, static_cast<std::uint32_t>(fx.renames.size()));
  for (const JournalRename& r : fx.renames) {
    PutStr(payload, r.pending);
    PutStr(payload, r.final);
  }
  PutU32(payload, static_cast<std::uint32_t>(fx.writes.size()));
  for (const JournalWrite& w : fx.writes) {
    PutStr(payload, w.file);
    PutU64(payload, w.offset);
    PutStr(payload, w.bytes);
  }
  PutStr(payload, fx.logName);
  PutU64(payload, fx.logOffset);
  PutStr(payload, fx.logBytes);
  PutU32(payload, static_cast<std::uint32_t>(fx.removals.size()));
  for (const std::string& n : fx.removals) PutStr(payload, n);
  if (replies) {
    PutStr(payload, replies->prefix);
    const std::string runs = RunsOf(replies->names);
    // A run is two u32, hence 8 bytes each; the count has to agree with the bytes appended next.
    PutU32(payload, static_cast<std::uint32_t>(runs.size() / 8));
    payload += runs;
  }
  return payload;
}

}  // namespace

std::string EncodeJournalRecord(std::uint64_t sequence, const std::vector<JournalInput>& inputs,
                                const JournalEffects& fx,
                                const std::optional<JournalReplyTable>& replies, int format,
                                const std::vector<std::string>& made,
                                const std::vector<std::string>& marked) {
  // Any format other than 1 gives format 2, and the magic below is chosen by the same test, so the
  // two must be changed together.
  const std::string payload = format == 1
                                  ? Format1Payload(sequence, inputs, fx, replies)
                                  : Format2Payload(sequence, inputs, fx, replies, made, marked);
  std::string record(format == 1 ? journal_format::kMagicFormat1 : journal_format::kMagicFormat2,
                     journal_format::kMagicSize);
  PutU32(record, static_cast<std::uint32_t>(payload.size()));
  // Covers the payload alone. A damaged length is caught indirectly: the record then runs past the
  // end, or the CRC is taken over the wrong bytes.
  PutU32(record, Crc32(payload));
  return record + payload;
}

std::vector<JournalRecord> DecodeJournal(const std::string& bytes, std::uint64_t& wholeBytes,
                                         bool* newerFormat) {
  namespace f = journal_format;
  std::vector<JournalRecord> records;
  std::size_t pos = 0;
  if (newerFormat != nullptr) *newerFormat = false;
  // Fewer bytes than a header are a torn tail and end the loop without a look at their magic. pos
  // never passes the end, so the subtraction can't wrap.
  while (bytes.size() - pos >= kHeaderSize) {
    const bool format1 = bytes.compare(pos, f::kMagicSize, f::kMagicFormat1, f::kMagicSize) == 0;
    const bool format2 = bytes.compare(pos, f::kMagicSize, f::kMagicFormat2, f::kMagicSize) == 0;
    // Bytes that don't begin with "KJN", such as a tail of zeros, are damage and leave newerFormat
    // false.
    if (!format1 && !format2) {
      // "KJN" and another format: of a newer build.
      if (newerFormat != nullptr && bytes.compare(pos, 3, f::kMagicFormat1, 3) == 0) {
        *newerFormat = true;
      }
      break;
    }
    Reader header{bytes, pos + 4};
    const std::uint32_t length = header.U32();
    const std::uint32_t crc = header.U32();
    // Checked before substr, which would quietly return a shorter string for a record cut off in
    // the middle.
    if (bytes.size() - pos - kHeaderSize < length) break;
    const std::string payload = bytes.substr(pos + kHeaderSize, length);
    // Must come before decoding: a flipped bit in a tag could otherwise pass for a field that must
    // be understood, and damage would be reported as a newer build.
    if (Crc32(payload) != crc) break;
    JournalRecord record;
    if (format1 ? !DecodePayload(payload, record)
                : !DecodeFormat2Payload(payload, record, newerFormat)) {
      break;
    }
    // The first record may carry any number, as a journal need not start at 1. After it, 1
    // followed by 3 stops the reading, and 3 is not counted in wholeBytes though it is intact in
    // itself.
    if (!records.empty() && record.sequence != records.back().sequence + 1) break;
    records.push_back(std::move(record));
    // Moves on only once the record has been accepted, so pos is the start of the first refused
    // record whichever check stopped the loop.
    pos += kHeaderSize + length;
  }
  wholeBytes = pos;
  return records;
}

}  // namespace krv
