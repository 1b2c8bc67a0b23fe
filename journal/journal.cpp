// The journal KRV.JNL: records, staging, group commit, replay.
//
// Record layout, all integers little-endian:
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
#include "journal/journal.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <iterator>
#include <vector>

#include "journal/fields.h"
#include "journal/log_format.h"
#include "platform/durable_ops.h"
#include "platform/file_info.h"
#include "platform/hidden_files.h"
#include "platform/whole_files.h"

namespace krv {

namespace {

constexpr std::size_t kHeaderSize = journal_format::kHeaderSize;
constexpr std::size_t kHashBlock = 1 << 20;
// A journal longer than this is written anew after a commit.
constexpr std::uint64_t kRewriteBytes = 8 << 20;

// --- encoding ---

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
  const std::string& bytes;
  std::size_t pos = 0;
  bool ok = true;

  bool Need(std::size_t n) {
    if (!ok || bytes.size() - pos < n) ok = false;
    return ok;
  }
  std::uint64_t Int(int width) {
    if (!Need(static_cast<std::size_t>(width))) return 0;
    std::uint64_t v = 0;
    for (int i = 0; i < width; ++i) {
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
    if (ok && n > (bytes.size() - pos) / minSize) ok = false;
    return ok ? n : 0;
  }
};

bool DecodePayload(const std::string& payload, JournalRecord& record) {
  Reader in{payload};
  record.sequence = in.U64();
  const std::uint32_t inputs = in.Count(32);
  for (std::uint32_t i = 0; i < inputs && in.ok; ++i) {
    JournalInput input;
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
  if (in.ok && in.pos == payload.size()) return true;  // no reply table
  JournalReplyTable table;
  table.prefix = in.Str();
  const std::uint32_t runs = in.Count(8);
  std::uint64_t next = 0;  // where the next run may begin
  for (std::uint32_t i = 0; i < runs && in.ok; ++i) {
    const std::uint64_t first = in.U32();
    const std::uint64_t count = in.U32();
    if (first < next || count == 0 || first + count > table.names.size()) return false;
    for (std::uint64_t n = first; n < first + count; ++n) table.names.set(n);
    next = first + count + 1;
  }
  record.replies = std::move(table);
  return in.ok && in.pos == payload.size();
}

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
    if (known == 0 && (tag & journal_format::kMustUnderstand) != 0) {
      if (newerFormat != nullptr) *newerFormat = true;
      return false;
    }
  }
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
      input.begunCommands.push_back(n);
      return 1;
    case f::kInputState:
      input.resumeState = v;
      return 1;
    case f::kInputEnds:
      return ReadU64(v, input.endsHere) ? 1 : -1;
    case f::kInputStateFormat:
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
    table.mayMake.emplace();
    return RunsInto(v, *table.mayMake) ? 1 : -1;
  }
  if (tag == f::kRepliesPrefix) table.prefix = v;
  return tag == f::kRepliesPrefix ? 1 : 0;
}

// Reads the fields of `value` into `item` with `take`, as ReadFields.
template <typename Item, typename Take>
bool ReadItem(std::string_view value, bool* newer, Item& item, Take take) {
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
  return whole && sequenced;
}

// --- applying ---

int ApplyEffects(const JournalEffects& fx, std::set<std::string>& touched) {
  // Renames first: a held file is removed only once its copy is in place.
  for (const JournalRename& r : fx.renames) {
    if (const int err = platform::RenameIfAbsent(r.pending, r.final)) return err;
    touched.insert(platform::DirectoryOfName(r.pending));
    touched.insert(platform::DirectoryOfName(r.final));
  }
  // The writes come sorted by file: each file is opened once.
  std::vector<platform::FilePiece> pieces;
  for (std::size_t first = 0; first < fx.writes.size();) {
    const std::string& file = fx.writes[first].file;
    pieces.clear();
    std::size_t end = first;
    for (; end < fx.writes.size() && fx.writes[end].file == file; ++end) {
      pieces.push_back({fx.writes[end].offset, fx.writes[end].bytes});
    }
    if (const int err = platform::WritePiecesAt(file, pieces)) return err;
    touched.insert(file);
    first = end;
  }
  if (!fx.logBytes.empty()) {
    // Lines written after the bytes (the cause of a failed run) stay when
    // the bytes are already there.
    std::string there;
    int err = platform::ReadFilePart(fx.logName, fx.logOffset, fx.logBytes.size(), there);
    if (err == ENOENT) err = 0;
    if (err != 0) return err;
    if (there != fx.logBytes) {
      if (const int werr = platform::WriteAt(fx.logName, fx.logOffset, fx.logBytes, true)) {
        return werr;
      }
    }
    touched.insert(fx.logName);
  }
  for (const std::string& name : fx.removals) {
    if (const int err = platform::RemoveIfPresent(name)) return err;
    touched.insert(platform::DirectoryOfName(name));
  }
  return 0;
}

void Append(JournalEffects& to, JournalEffects& from) {
  for (JournalRename& r : from.renames) to.renames.push_back(std::move(r));
  for (std::string& n : from.removals) to.removals.push_back(std::move(n));
  to.logBytes += from.logBytes;
}

int ExtendHash(JournalInput& input) {
  while (input.hashedTo < input.handled) {
    const std::uint64_t left = input.handled - input.hashedTo;
    const std::size_t size = left < kHashBlock ? static_cast<std::size_t>(left) : kHashBlock;
    std::string part;
    if (const int err = platform::ReadFilePart(input.name, input.hashedTo, size, part)) {
      return err;
    }
    if (part.empty()) return EIO;  // the file is shorter than what was handled
    input.prefixHash = Fnv1a64(input.prefixHash, part.data(), part.size());
    input.hashedTo += part.size();
  }
  return 0;
}

bool PrefixMatches(const JournalInput& known) {
  std::uint64_t length = 0;
  if (platform::FileLength(known.name, length) != 0 || length < known.handled) return false;
  JournalInput probe;
  probe.name = known.name;
  probe.handled = known.handled;
  return ExtendHash(probe) == 0 && probe.prefixHash == known.prefixHash;
}

void LayOver(const std::map<std::uint64_t, std::string>& writes, std::uint64_t offset,
             std::size_t size, std::string& bytes) {
  const std::uint64_t end = offset + size;
  auto it = writes.upper_bound(offset);
  if (it != writes.begin()) --it;  // the write that may start before offset
  for (; it != writes.end() && it->first < end; ++it) {
    const std::uint64_t wStart = it->first;
    const std::uint64_t wEnd = wStart + it->second.size();
    if (wEnd <= offset) continue;
    const std::uint64_t from = std::max(wStart, offset);
    const std::uint64_t to = std::min(wEnd, end);
    if (bytes.size() < to - offset) bytes.resize(static_cast<std::size_t>(to - offset), '\0');
    bytes.replace(static_cast<std::size_t>(from - offset), static_cast<std::size_t>(to - from),
                  it->second, static_cast<std::size_t>(from - wStart),
                  static_cast<std::size_t>(to - from));
  }
}

std::uint64_t EndOfWrites(const Journal::StagedWrites& staged, const std::string& file) {
  const auto found = staged.find(file);
  if (found == staged.end() || found->second.empty()) return 0;
  const auto& last = *found->second.rbegin();
  return last.first + last.second.size();
}

}  // namespace

// Marks the journal busy for the scope of one commit.
class Journal::Busy {
 public:
  explicit Busy(Journal& journal) : journal_(journal), entered_(!journal.busy_) {
    journal_.busy_ = true;
  }
  ~Busy() {
    if (entered_) journal_.busy_ = false;
  }
  Busy(const Busy&) = delete;
  Busy& operator=(const Busy&) = delete;
  // False when another commit was under way.
  bool Entered() const { return entered_; }

 private:
  Journal& journal_;
  bool entered_;
};

int Journal::SyncWhatIsNeeded() {
  std::set<std::string> places = places_;
  places.insert(applied_.begin(), applied_.end());
  if (places.empty()) return 0;
  if (const int err = platform::SyncPlaces(places)) return err;
  places_.clear();
  applied_.clear();
  return 0;
}

int Journal::AppendRecord(const JournalEffects& fx) {
  for (JournalInput& input : inputs_) {
    if (const int err = ExtendHash(input)) return err;
  }
  const std::string record =
      EncodeJournalRecord(sequence_ + 1, inputs_, fx, replies_, 2, MadeNames(), MarkedNames());
  if (const int err = platform::AppendAndSync(name_, record)) {
    broken_ = true;  // a torn record may be there: nothing may follow it
    return err;
  }
  ++sequence_;
  fileBytes_ += record.size();
  NoteRecorded({});  // the effects follow, once applied (Commit)
  lastRecordHasEffects_ = !fx.Empty();
  inputsDropped_ = false;
  endNoted_ = false;
  return 0;
}

// Writes the journal anew as one record with nothing to apply, once what
// was applied is durable.
int Journal::Rewrite() {
  for (JournalInput& input : inputs_) {
    if (const int err = ExtendHash(input)) return err;
  }
  if (const int err = SyncWhatIsNeeded()) return err;
  const std::string record =
      EncodeJournalRecord(sequence_ + 1, inputs_, {}, replies_, 2, MadeNames(), MarkedNames());
  if (const int err = platform::ReplaceAndSync(name_, platform::PendingName(name_), record)) {
    return err;
  }
  ++sequence_;
  fileBytes_ = record.size();
  NoteRecorded({});
  lastRecordHasEffects_ = false;
  inputsDropped_ = false;
  endNoted_ = false;
  return 0;
}

// The last record has nothing to apply once this returns 0.
int Journal::Seal() {
  if (const int err = SyncWhatIsNeeded()) return err;
  return AppendRecord({});
}

std::uint64_t Fnv1a64(std::uint64_t hash, const char* bytes, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    hash ^= static_cast<unsigned char>(bytes[i]);
    hash *= 1099511628211ULL;
  }
  return hash;
}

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

std::string RunsOf(const std::bitset<65536>& names) {
  std::string runs;
  const std::size_t size = names.size();
  for (std::size_t n = 0; n < size; ++n) {
    if (!names.test(n)) continue;
    std::size_t end = n;
    while (end < size && names.test(end)) ++end;
    PutU32(runs, static_cast<std::uint32_t>(n));
    PutU32(runs, static_cast<std::uint32_t>(end - n));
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
    if (replies->mayMake) table.Bytes(f::kRepliesMayMake, RunsOf(*replies->mayMake));
    out.Bytes(f::kReplies, table.bytes());
  }
  return out.Take();
}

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
  const std::string payload = format == 1
                                  ? Format1Payload(sequence, inputs, fx, replies)
                                  : Format2Payload(sequence, inputs, fx, replies, made, marked);
  std::string record(format == 1 ? journal_format::kMagicFormat1 : journal_format::kMagicFormat2,
                     journal_format::kMagicSize);
  PutU32(record, static_cast<std::uint32_t>(payload.size()));
  PutU32(record, Crc32(payload));
  return record + payload;
}

std::vector<JournalRecord> DecodeJournal(const std::string& bytes, std::uint64_t& wholeBytes,
                                         bool* newerFormat) {
  namespace f = journal_format;
  std::vector<JournalRecord> records;
  std::size_t pos = 0;
  if (newerFormat != nullptr) *newerFormat = false;
  while (bytes.size() - pos >= kHeaderSize) {
    const bool format1 = bytes.compare(pos, f::kMagicSize, f::kMagicFormat1, f::kMagicSize) == 0;
    const bool format2 = bytes.compare(pos, f::kMagicSize, f::kMagicFormat2, f::kMagicSize) == 0;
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
    if (bytes.size() - pos - kHeaderSize < length) break;
    const std::string payload = bytes.substr(pos + kHeaderSize, length);
    if (Crc32(payload) != crc) break;
    JournalRecord record;
    if (format1 ? !DecodePayload(payload, record)
                : !DecodeFormat2Payload(payload, record, newerFormat)) {
      break;
    }
    if (!records.empty() && record.sequence != records.back().sequence + 1) break;
    records.push_back(std::move(record));
    pos += kHeaderSize + length;
  }
  wholeBytes = pos;
  return records;
}

int Journal::Open(const StationNames& station, const std::string& name) {
  *this = Journal();
  name_ = name;
  std::string bytes;
  const int readErr = platform::ReadWholeFile(name, bytes);
  if (readErr == ENOENT) return 0;
  if (readErr != 0) return readErr;
  std::uint64_t whole = 0;
  bool newer = false;
  std::vector<JournalRecord> records = DecodeJournal(bytes, whole, &newer);
  if (newer) {
    // What a newer build left is not replayed, nor written over.
    refusal_ = "the journal was written by a newer version";
    return EPROTONOSUPPORT;
  }
  bool rewrite = records.size() != 1 || whole != bytes.size();
  if (!records.empty()) {
    JournalRecord& last = records.back();
    const std::string foreign = ForeignName(station, last);
    if (!foreign.empty()) {
      refusal_ = "the journal names a file that is not the station's: " + foreign;
      return EPERM;
    }
    sequence_ = last.sequence;
    inputs_ = std::move(last.inputs);
    replies_ = std::move(last.replies);
    if (!last.effects.Empty()) {
      if (const int err = ApplyEffects(last.effects, applied_)) return err;
      rewrite = true;
    }
    // What the message in progress had made, also when S had set it aside
    // since: the message is handled again.
    for (const std::string& made : last.made) {
      for (const std::string& name : {made, AsideName(made), MarkName(made)}) {
        if (const int err = platform::RemoveIfPresent(name)) return err;
      }
      applied_.insert(platform::DirectoryOfName(made));
      rewrite = true;
    }
    // A name foreseen before an outside writer ran is the run's only where
    // its mark is there (made before the file); else that writer's, or free.
    for (const std::string& marked : last.marked) {
      if (platform::Inspect(MarkName(marked)).kind == platform::EntryKind::kMissing) continue;
      for (const std::string& name : {marked, AsideName(marked), MarkName(marked)}) {
        if (const int err = platform::RemoveIfPresent(name)) return err;
      }
      applied_.insert(platform::DirectoryOfName(marked));
      rewrite = true;
    }
  }
  // A file deleted at the end of its pass whose forgetting was lost.
  const std::size_t known = inputs_.size();
  std::erase_if(inputs_, [](const JournalInput& input) {
    std::uint64_t length = 0;
    return platform::FileLength(input.name, length) == ENOENT;
  });
  if (inputs_.size() != known) rewrite = true;
  fileBytes_ = bytes.size();
  if (rewrite) return Rewrite();
  NoteRecorded({});  // the last record has nothing to apply and made nothing
  return 0;
}

int Journal::StartInput(const std::string& input, ResumePoint& point) {
  point = ResumePoint();
  for (std::size_t i = 0; i < inputs_.size(); ++i) {
    JournalInput& known = inputs_[i];
    if (known.name != input) continue;
    current_ = static_cast<int>(i);
    if (PrefixMatches(known)) {
      point.offset = known.handled;
      point.begunCommands = known.begunCommands;
      point.resumeState = known.resumeState;
      point.stateFormat = known.stateFormat;
      point.endsHere = known.endsHere;
    } else {
      point.differs = true;
      known = JournalInput();
      known.name = input;
    }
    return 0;
  }
  JournalInput fresh;
  fresh.name = input;
  inputs_.push_back(std::move(fresh));
  current_ = static_cast<int>(inputs_.size()) - 1;
  return 0;
}

int Journal::AttachLog(const std::string& logName) {
  std::uint64_t length = 0;
  const int err = platform::FileLength(logName, length);
  if (err != 0 && err != ENOENT) return err;
  logName_ = logName;
  logEnd_ = err == 0 ? length : 0;
  return 0;
}

void Journal::StageRename(const std::string& pending, const std::string& final) {
  message_.renames.push_back({pending, final});
  NoteStagedName(final);
  places_.insert(platform::DirectoryOfName(pending));
}

void Journal::StageReply(const std::string& name, const std::vector<std::size_t>& bits) {
  messageReplies_.insert(messageReplies_.end(), bits.begin(), bits.end());
  messageReplyNames_.push_back(name);
  places_.insert(platform::DirectoryOfName(name));
}

void Journal::SetReplyTable(const std::string& prefix, const std::bitset<65536>& names) {
  replies_ = JournalReplyTable{prefix, names, std::bitset<65536>()};
}

bool Journal::ReplyMayBeMade(std::size_t bit) const {
  return replies_ && replies_->mayMake && replies_->mayMake->test(bit);
}

int Journal::MayMakeReplies(const std::vector<std::size_t>& bits) {
  const Busy busy(*this);
  if (!busy.Entered()) return EBUSY;
  if (broken_ || !replies_) return EIO;
  if (!replies_->mayMake) replies_->mayMake.emplace();
  for (const std::size_t bit : bits) replies_->mayMake->set(bit);
  return AppendLastRecordAgain();
}

// The last record again, with the numbers and names the run may make now:
// its handled points, effects and table are those of the last commit (the
// group in progress is not in it), so nothing need be flushed before it.
int Journal::AppendLastRecordAgain() {
  std::optional<JournalReplyTable> table;
  if (replies_) {
    table = JournalReplyTable{replies_->prefix, recorded_.names.value_or(std::bitset<65536>()),
                              replies_->mayMake};
  }
  const std::vector<std::string> made = MadeNames();
  const std::vector<std::string> marked = MarkedNames();
  const std::string record = EncodeJournalRecord(sequence_ + 1, recorded_.inputs, recorded_.effects,
                                                 table, 2, made, marked);
  if (const int err = platform::AppendAndSync(name_, record)) {
    broken_ = true;  // a torn record may be there: nothing may follow it
    return err;
  }
  ++sequence_;
  fileBytes_ += record.size();
  recorded_.made = made;
  recordedMade_ = std::set<std::string>(made.begin(), made.end());
  recordedMarked_ = std::set<std::string>(marked.begin(), marked.end());
  return 0;
}

void Journal::NoteRecorded(const JournalEffects& fx) {
  recorded_.inputs = inputs_;
  recorded_.effects = fx;
  recorded_.names.reset();
  if (replies_) recorded_.names = replies_->names;
  recorded_.made = MadeNames();
  recordedMade_ = std::set<std::string>(recorded_.made.begin(), recorded_.made.end());
  recordedMarked_ = markedAhead_;
}

int Journal::RecordReplyTable() {
  const Busy busy(*this);
  if (!busy.Entered()) return EBUSY;
  if (broken_) return EIO;
  return Seal();
}

bool Journal::RepliesTabled(const std::string& prefix) const {
  return replies_ && replies_->prefix == prefix;
}

void Journal::StageWrite(const std::string& file, std::uint64_t offset, const std::string& bytes) {
  messageWrites_[file][offset] = bytes;
}

void Journal::StageLog(const std::string& bytes) {
  message_.logBytes += bytes;
}

void Journal::StageRemoval(const std::string& name) {
  message_.removals.push_back(name);
  NoteStagedName(name);
}

std::vector<std::string> Journal::MadeNames() const {
  std::set<std::string> made(heldAhead_);
  for (const std::vector<std::string>* names : {&droppedMade_, &groupMade_, &messageMade_}) {
    made.insert(names->begin(), names->end());
  }
  return std::vector<std::string>(made.begin(), made.end());
}

std::vector<std::string> Journal::MarkedNames() const {
  return std::vector<std::string>(markedAhead_.begin(), markedAhead_.end());
}

std::string Journal::MarkName(const std::string& name) {
  return platform::PendingName(name) + kMadeSuffix;
}

namespace {

// The names after the first foreseen one that a barrier's record lists too:
// a batch file's spool of a few files needs no record for its held files.
constexpr std::size_t kMarkedAfter = 7;

// The held names after `name` (CALL.NNN, NNN a plain number) of its
// callsign, up to `count` of them, that are free now: neither the name nor
// its aside exists.
std::vector<std::string> FreeHeldNamesAfter(const std::string& name, std::size_t count) {
  std::vector<std::string> names;
  const std::size_t dot = name.rfind('.');
  const std::size_t base = platform::DirectoryOfName(name).size();
  if (dot == std::string::npos || dot < base || dot + 1 == name.size()) return names;
  long number = 0;
  for (std::size_t i = dot + 1; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9' || number > 32767) return names;
    number = number * 10 + (name[i] - '0');
  }
  for (long n = number + 1; n <= 32767 && names.size() < count; ++n) {
    std::string digits = std::to_string(n);
    if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
    std::string next = name.substr(0, dot + 1) + digits;
    if (platform::Inspect(next).kind != platform::EntryKind::kMissing ||
        platform::Inspect(Journal::AsideName(next)).kind != platform::EntryKind::kMissing) {
      break;  // the numbering steps past it: what follows is guesswork
    }
    names.push_back(std::move(next));
  }
  return names;
}

}  // namespace

int Journal::BeforeMaking(const std::string& name) {
  const Busy busy(*this);
  if (!busy.Entered()) return EBUSY;
  if (broken_) return EIO;
  places_.insert(platform::DirectoryOfName(name));
  if (markedAhead_.count(name) != 0 && recordedMarked_.count(name) != 0 &&
      platform::Inspect(name).kind == platform::EntryKind::kMissing) {
    // Foreseen before the outside writer and free still: the mark, made
    // before the file, tells a restart that the file is the run's.
    const std::string mark = MarkName(name);
    if (platform::CreateEmptyFileExclusive(mark) == 0) {
      markedAhead_.erase(name);
      messageMade_.push_back(name);
      message_.removals.push_back(mark);  // with the commit of the message
      NoteStagedName(mark);
      messageMarks_.push_back(mark);
      ++madeSinceOutsideWriter_;
      return 0;
    }
    // No mark: the name goes into a record of its own, as any other (a
    // restart then removes it, and a mark left, without asking).
  }
  markedAhead_.erase(name);
  messageMade_.push_back(name);
  heldAhead_.erase(name);
  ++madeSinceOutsideWriter_;
  if (recordedMade_.count(name) != 0) return 0;
  // More held files since the last outside writer: the next ones of the
  // callsign are likely to follow.
  const std::size_t ahead = std::min<std::size_t>(64, madeSinceOutsideWriter_ - 1);
  for (std::string& next : FreeHeldNamesAfter(name, ahead)) heldAhead_.insert(std::move(next));
  return AppendLastRecordAgain();
}

// Whether the last record lists a name that no record need list now.
bool Journal::UnmadeNamesRecorded() const {
  const std::vector<std::string> made = MadeNames();
  return std::any_of(recordedMade_.begin(), recordedMade_.end(), [&made](const std::string& name) {
    return !std::binary_search(made.begin(), made.end(), name);
  });
}

// The names the run may make but has not made leave the records: an
// outside writer may make any of them, and a restart must not remove that.
void Journal::DropHeldAhead() {
  heldAhead_.clear();
  markedAhead_.clear();
  madeSinceOutsideWriter_ = 0;
}

std::string Journal::AsideName(const std::string& name) {
  return platform::PendingName(name) + kSentSuffix;
}

int Journal::RemoveAtOnce(const std::string& name) {
  const std::string aside = AsideName(name);
  if (const int err = platform::RenameNoReplace(name, aside)) return err;
  message_.removals.push_back(aside);
  NoteStagedName(aside);
  messageAsides_.emplace_back(aside, name);
  places_.insert(platform::DirectoryOfName(aside));
  return 0;
}

void Journal::NotePlace(const std::string& name) {
  places_.insert(name);
  places_.insert(platform::DirectoryOfName(name));
}

void Journal::NoteStagedName(const std::string& name) {
  messageNameHashes_.insert(std::hash<std::string>()(name));
}

bool Journal::MayBeStaged(const std::string& name) const {
  const std::size_t hash = std::hash<std::string>()(name);
  return messageNameHashes_.count(hash) != 0 || groupNameHashes_.count(hash) != 0;
}

bool Journal::RemovalStaged(const std::string& name) const {
  if (!MayBeStaged(name)) return false;
  for (const JournalEffects* fx : {&group_, &message_}) {
    if (std::find(fx->removals.begin(), fx->removals.end(), name) != fx->removals.end()) {
      return true;
    }
  }
  return false;
}

std::string Journal::StagedRenameSource(const std::string& final) const {
  if (!MayBeStaged(final)) return {};
  for (const JournalEffects* fx : {&message_, &group_}) {
    for (auto it = fx->renames.rbegin(); it != fx->renames.rend(); ++it) {
      if (it->final == final) return it->pending;
    }
  }
  return {};
}

void Journal::OverlayStagedWrites(const std::string& file, std::uint64_t offset, std::size_t size,
                                  std::string& bytes) const {
  for (const StagedWrites* staged : {&groupWrites_, &messageWrites_}) {
    const auto found = staged->find(file);
    if (found != staged->end()) LayOver(found->second, offset, size, bytes);
  }
}

bool Journal::StagedBytes(const std::string& file, std::uint64_t offset, std::size_t size,
                          std::string& bytes) const {
  const std::uint64_t end = offset + size;
  // The message's writes are newer than the group's.
  for (const StagedWrites* staged : {&messageWrites_, &groupWrites_}) {
    const auto found = staged->find(file);
    if (found == staged->end()) continue;
    const std::map<std::uint64_t, std::string>& writes = found->second;
    auto it = writes.lower_bound(offset);
    if (it != writes.end() && it->first == offset && it->second.size() == size) {
      bytes = it->second;
      return true;
    }
    // Any other write that reaches into the bytes: read and lay over.
    if (it != writes.end() && it->first < end) return false;
    if (it != writes.begin() && std::prev(it)->first + std::prev(it)->second.size() > offset) {
      return false;
    }
  }
  return false;
}

std::uint64_t Journal::StagedLength(const std::string& file, std::uint64_t length) const {
  return std::max({length, EndOfWrites(groupWrites_, file), EndOfWrites(messageWrites_, file)});
}

void Journal::CompleteMessage(std::uint64_t end, const std::string& resumeState) {
  JournalEffects& message = message_;
  if (logName_.empty()) message.logBytes.clear();  // no log attached
  if (!message.logBytes.empty()) {
    if (group_.logBytes.empty()) {
      group_.logName = logName_;
      group_.logOffset = logEnd_;
    }
    logEnd_ += message.logBytes.size();
    groupBytes_ += message.logBytes.size();
  }
  Append(group_, message);
  groupNameHashes_.merge(messageNameHashes_);
  messageNameHashes_.clear();
  for (auto& [file, writes] : messageWrites_) {
    for (auto& [offset, bytes] : writes) {
      groupBytes_ += bytes.size();
      groupWrites_[file][offset] = std::move(bytes);
    }
  }
  message_ = JournalEffects();
  messageWrites_.clear();
  if (replies_) {
    for (const std::size_t bit : messageReplies_) replies_->names.set(bit);
  }
  messageReplies_.clear();
  messageReplyNames_.clear();
  messageAsides_.clear();
  messageMarks_.clear();  // their removals joined the group's
  groupMade_.insert(groupMade_.end(), messageMade_.begin(), messageMade_.end());
  messageMade_.clear();
  ++groupMessages_;
  if (current_ >= 0) {
    JournalInput& input = inputs_[static_cast<std::size_t>(current_)];
    input.handled = end;
    input.begunCommands.clear();
    input.resumeState = resumeState;
    input.stateFormat = 2;
    input.endsHere = 0;
  }
}

void Journal::DropMessage() {
  message_ = JournalEffects();
  messageNameHashes_.clear();
  messageWrites_.clear();
  messageReplies_.clear();
  for (std::string& name : messageReplyNames_) {
    droppedReplies_.push_back(std::move(name));
  }
  messageReplyNames_.clear();
  for (auto& aside : messageAsides_) droppedAsides_.push_back(std::move(aside));
  messageAsides_.clear();
  for (const std::string& made : messageMade_) {
    droppedReplies_.push_back(made);  // deleted by the caller
    droppedMade_.push_back(made);     // and by a restart, should that fail
  }
  messageMade_.clear();
  // The marks after their files (a restart removes a dropped name's mark).
  for (std::string& mark : messageMarks_) droppedReplies_.push_back(std::move(mark));
  messageMarks_.clear();
  DropHeldAhead();
}

void Journal::NoteFailedEnd() {
  if (current_ < 0) return;
  ++inputs_[static_cast<std::size_t>(current_)].endsHere;
  endNoted_ = true;
}

std::vector<std::pair<std::string, std::string>> Journal::TakeDroppedAsides() {
  std::vector<std::pair<std::string, std::string>> dropped = std::move(droppedAsides_);
  droppedAsides_.clear();
  return dropped;
}

std::vector<std::string> Journal::TakeDroppedReplies() {
  std::vector<std::string> dropped = std::move(droppedReplies_);
  droppedReplies_.clear();
  return dropped;
}

int Journal::CommitIfDue() {
  if (groupMessages_ < policy_.messages && groupBytes_ < policy_.bytes) {
    return 0;
  }
  return Commit();
}

int Journal::Commit() {
  const Busy busy(*this);
  if (!busy.Entered()) return EBUSY;
  if (broken_) return EIO;
  if (groupMessages_ == 0 && !endNoted_) return 0;
  for (JournalInput& input : inputs_) {
    if (const int err = ExtendHash(input)) return err;  // before anything is staged away
  }
  if (const int err = SyncWhatIsNeeded()) return err;
  JournalEffects fx = std::move(group_);
  for (auto& [file, writes] : groupWrites_) {
    for (auto& [offset, bytes] : writes) {
      // Records that follow each other (new users appended) are one write.
      if (!fx.writes.empty()) {
        JournalWrite& last = fx.writes.back();
        if (last.file == file && last.offset + last.bytes.size() == offset) {
          last.bytes += bytes;
          continue;
        }
      }
      fx.writes.push_back({file, offset, std::move(bytes)});
    }
  }
  group_ = JournalEffects();
  groupNameHashes_.clear();
  groupWrites_.clear();
  groupMessages_ = 0;
  groupBytes_ = 0;
  // The record counts their messages as handled: a restart keeps them.
  groupMade_.clear();
  if (const int err = AppendRecord(fx)) return err;
  if (const int err = ApplyEffects(fx, applied_)) {
    broken_ = true;  // the restart applies the record again
    return err;
  }
  recorded_.effects = std::move(fx);
  return fileBytes_ > kRewriteBytes ? Rewrite() : 0;
}

int Journal::BeforeOutsideWriter(const std::vector<std::string>& foreseen) {
  DropHeldAhead();
  if (const int err = Commit()) return err;
  const Busy busy(*this);
  if (!busy.Entered()) return EBUSY;
  if (broken_) return EIO;
  // Names free now, with no aside and no mark: the record that seals the
  // group lists them, so that the first held file under one after the
  // writer needs no record of its own.
  for (const std::string& name : foreseen) {
    bool free = true;
    for (const std::string& taken : {name, AsideName(name), MarkName(name)}) {
      if (platform::Inspect(taken).kind != platform::EntryKind::kMissing) free = false;
    }
    if (!free) continue;
    markedAhead_.insert(name);
    for (std::string& next : FreeHeldNamesAfter(name, kMarkedAfter)) {
      if (platform::Inspect(MarkName(next)).kind != platform::EntryKind::kMissing) break;
      markedAhead_.insert(std::move(next));
    }
  }
  // A marked name the record lists and the run does not foresee now is
  // harmless: without its mark a restart leaves the name alone.
  const bool marksRecorded = std::includes(recordedMarked_.begin(), recordedMarked_.end(),
                                           markedAhead_.begin(), markedAhead_.end());
  return lastRecordHasEffects_ || UnmadeNamesRecorded() || !marksRecorded ? Seal() : 0;
}

int Journal::BeginCommand(std::uint64_t lineOffset) {
  DropHeldAhead();
  if (const int err = Commit()) return err;
  const Busy busy(*this);
  if (!busy.Entered()) return EBUSY;
  if (broken_ || current_ < 0) return EIO;
  inputs_[static_cast<std::size_t>(current_)].begunCommands.push_back(lineOffset);
  return Seal();
}

bool CommandBegun(const ResumePoint& point, std::uint64_t lineOffset) {
  return std::find(point.begunCommands.begin(), point.begunCommands.end(), lineOffset) !=
         point.begunCommands.end();
}

int Journal::FinishInput() {
  return Commit();
}

int Journal::ForgetInput(const std::string& input) {
  const Busy busy(*this);
  if (!busy.Entered()) return EBUSY;
  if (broken_) return EIO;
  DropHeldAhead();
  places_.insert(platform::DirectoryOfName(input));
  std::erase_if(inputs_, [&input](const JournalInput& known) { return known.name == input; });
  current_ = -1;
  return Seal();
}

void Journal::DropInput(const std::string& input) {
  places_.insert(platform::DirectoryOfName(input));
  std::erase_if(inputs_, [&input](const JournalInput& known) { return known.name == input; });
  current_ = -1;
  inputsDropped_ = true;
}

int Journal::Close() {
  const Busy busy(*this);
  if (!busy.Entered()) return EBUSY;
  if (broken_) return EIO;
  // Every reply is committed: the numbers taken and not used leave the
  // journal, so that a restart leaves whatever is put under them later.
  const bool mayMakeLeft = replies_ && replies_->mayMake && replies_->mayMake->any();
  if (mayMakeLeft) replies_->mayMake->reset();
  DropHeldAhead();
  return inputsDropped_ || mayMakeLeft || UnmadeNamesRecorded() ? Seal() : 0;
}

}  // namespace krv
