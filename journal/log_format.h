// The byte layout of KRV.JNL. Every integer is little-endian.
//
// The file is a sequence of records:
//
//   magic (4 bytes)   u32 payload length   u32 CRC-32 (IEEE) of the payload   payload
//
// The magic names the payload's format:
//
//   "KJNL"  format 1, fields in a fixed order (journals of earlier builds;
//           read, never written):
//             u64 sequence
//             u32 inputs, each: str name, u64 handled, u64 prefix hash,
//                 u64 hashed to, u32 begun, each u64, str resume state
//             u32 renames, each: str pending, str final
//             u32 writes, each: str file, u64 offset, str bytes
//             str log name, u64 log offset, str log bytes
//             u32 removals, each: str name
//             the reply table, absent in its earliest records: str prefix,
//                 u32 runs, each: u32 first, u32 count
//           str = u32 length, then the bytes.
//
//   "KJN2"  format 2, tagged fields (what this build writes): the payload is
//           a sequence of fields, each
//
//             u16 tag   u32 length   length bytes of value
//
//           A value is bytes, a u64 (8 bytes), or fields of its own. A field
//           may repeat (one input, one rename each). A reader skips a field
//           whose tag it does not know, unless the tag has kMustUnderstand
//           set: then the record is of a newer build and is not replayed.
//           A field a later build adds is absent from the records of an
//           earlier one, and is read as absent.
//
// The carried state of an input (its resume state) is itself tagged fields
// in a format 2 record; a format 1 record holds it in the earlier fixed
// order (read by the service that carries it).
#ifndef KRV_JOURNAL_LOG_FORMAT_H_
#define KRV_JOURNAL_LOG_FORMAT_H_

#include <cstddef>
#include <cstdint>

namespace krv::journal_format {

constexpr char kMagicFormat1[] = "KJNL";
constexpr char kMagicFormat2[] = "KJN2";
constexpr std::size_t kMagicSize = 4;
constexpr std::size_t kHeaderSize = 12;      // magic, length, CRC
constexpr std::size_t kFieldHeaderSize = 6;  // tag, length

// A tag a reader must know to replay the record.
constexpr std::uint16_t kMustUnderstand = 0x8000;

// The record's fields.
enum RecordTag : std::uint16_t {
  kSequence = 1,  // u64
  kInput = 2,     // fields: InputTag
  kRename = 3,    // fields: RenameTag
  kWrite = 4,     // fields: WriteTag
  kLog = 5,       // fields: LogTag
  kRemoval = 6,   // bytes: the name
  kReplies = 7,   // fields: RepliesTag
  // bytes: a held name a message the record does not count as handled may
  // have made a file under (made, or foreseen and free when recorded); a
  // restart removes the file and its aside (a build that does not know this
  // must not replay the record).
  kMade = kMustUnderstand | 8,
  // bytes: a held name foreseen, free when recorded, before an outside
  // writer ran that may write it too: a restart removes the file and its
  // aside only where the run's mark of it ("." + name + ".made") is there,
  // and the mark (a build that does not know this must not replay the
  // record).
  kMarked = kMustUnderstand | 9,
};
enum InputTag : std::uint16_t {
  kInputName = 1,        // bytes
  kInputHandled = 2,     // u64
  kInputPrefixHash = 3,  // u64
  kInputHashedTo = 4,    // u64
  kInputBegun = 5,       // u64, one field for each begun "!" line
  kInputState = 6,       // bytes: the carried state, tagged fields
  // u64 1: the carried state is in the earlier format's fixed order (a
  // record rewritten from one of format 1 before its pass went on); absent:
  // tagged fields.
  kInputStateFormat = 7,
  // u64: how many runs in a row ended at the handled point with a failure
  // (absent: none). Added after the first records of format 2: theirs
  // lack it.
  kInputEnds = 8,
};
enum RenameTag : std::uint16_t { kRenamePending = 1, kRenameFinal = 2 };
enum WriteTag : std::uint16_t { kWriteFile = 1, kWriteOffset = 2, kWriteBytes = 3 };
enum LogTag : std::uint16_t { kLogName = 1, kLogOffset = 2, kLogBytes = 3 };
enum RepliesTag : std::uint16_t {
  kRepliesPrefix = 1,  // bytes
  kRepliesRuns = 2,    // u32 first, u32 count, ... (numbers + 32768, ascending, apart)
  // As kRepliesRuns: the numbers a message after the handled points may
  // have made a reply or pending name under, each free when the run took it.
  // Absent in the records of earlier builds (then every name not in the
  // table may be such a reply).
  kRepliesMayMake = 3,
};

}  // namespace krv::journal_format

#endif  // KRV_JOURNAL_LOG_FORMAT_H_
