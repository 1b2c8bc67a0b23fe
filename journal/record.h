// The records of KRV.JNL as the program holds them: the state of the input
// mail files, the effects of committed messages still to make and the
// reply table. journal/record_codec.h reads and writes them in the byte
// layout of journal/log_format.h; journal/journal.h makes them.
#ifndef KRV_JOURNAL_RECORD_H_
#define KRV_JOURNAL_RECORD_H_

#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace krv {

constexpr std::uint64_t kFnvOffset = 14695981039346656037ULL;

// One input mail file as the journal knows it.
struct JournalInput {
  std::string name;
  // Every message before this byte offset has all its effects made.
  std::uint64_t handled = 0;
  // FNV-1a (64 bits) of the bytes before `hashedTo`: the file's identity.
  std::uint64_t prefixHash = kFnvOffset;
  std::uint64_t hashedTo = 0;
  // Offsets of the "!" lines of the message at `handled` that have begun.
  std::vector<std::uint64_t> begunCommands;
  // What the service carries from one message to the next (opaque here),
  // and the format of the record it was read from: 1 for a record of the
  // earlier format, whose carried state is in that format's fixed order.
  std::string resumeState;
  int stateFormat = 2;
  // How many runs in a row ended with a failure at `handled` (the message
  // there failed each of them).
  std::uint64_t endsHere = 0;
};

// The effects of committed messages still to make, as one record holds them.
struct JournalRename {
  std::string pending;
  std::string final;
};
struct JournalWrite {
  std::string file;
  std::uint64_t offset = 0;
  std::string bytes;
};
struct JournalEffects {
  std::vector<JournalRename> renames;
  std::vector<JournalWrite> writes;
  std::string logName;
  std::uint64_t logOffset = 0;
  std::string logBytes;
  std::vector<std::string> removals;

  bool Empty() const {
    return renames.empty() && writes.empty() && logBytes.empty() && removals.empty();
  }
};

// The reply names of the output directory that a restart keeps: those of
// committed messages and those that were there before the run. `names` is
// by number + 32768, as the numbering reads a name (`prefix` "server."
// NNN); a five-digit name marks both the numbers it may stand for.
//
// `mayMake` holds the numbers, free when the run took them, that a message
// after the handled points may have made a reply (or its pending name)
// under; a restart removes a name only when one of its numbers is there
// and not in `names`, and no other file. None: a record of an earlier
// build, which did not say; every name not in `names` may then be one.
struct JournalReplyTable {
  std::string prefix;
  std::bitset<65536> names;
  std::optional<std::bitset<65536>> mayMake;
};

// One whole record of the journal, as DecodeJournal reads it.
struct JournalRecord {
  std::uint64_t sequence = 0;
  std::vector<JournalInput> inputs;
  JournalEffects effects;
  std::optional<JournalReplyTable> replies;  // none in a record of the earlier format
  // Names a message the record does not count as handled may have made a
  // file under (journal/log_format.h, kMade): a restart removes them.
  std::vector<std::string> made;
  // Names foreseen across an outside writer (kMarked): a restart removes
  // the file only where the run's mark of it is there.
  std::vector<std::string> marked;
};

}  // namespace krv

#endif  // KRV_JOURNAL_RECORD_H_
