// The record codec of KRV.JNL: one record's bytes from its fields and
// back (journal/log_format.h is the layout). A build writes format 2, the
// tagged fields of journal/fields.h; it reads format 1, the earlier fixed
// layout, too. A reader stops at the first record that is torn, damaged or
// out of sequence, and tells when it is of a newer build, so that a replay
// never goes on past what it cannot read. Nothing here touches a file.
#ifndef KRV_JOURNAL_RECORD_CODEC_H_
#define KRV_JOURNAL_RECORD_CODEC_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "journal/record.h"

namespace krv {

// The record format (journal/log_format.h), for tests and for the reader.
// A build writes format 2; format 1 is the earlier one, for the tests of
// its reader.
std::string EncodeJournalRecord(std::uint64_t sequence, const std::vector<JournalInput>& inputs,
                                const JournalEffects& effects,
                                const std::optional<JournalReplyTable>& replies = std::nullopt,
                                int format = 2, const std::vector<std::string>& made = {},
                                const std::vector<std::string>& marked = {});
// The whole records of a journal's bytes, up to the first that is torn,
// damaged or out of sequence; `wholeBytes` is where that one starts.
// `newerFormat`, when given, tells whether the first record not read is of
// a newer build's format (a replay must not go on without it).
std::vector<JournalRecord> DecodeJournal(const std::string& bytes, std::uint64_t& wholeBytes,
                                         bool* newerFormat = nullptr);

std::uint64_t Fnv1a64(std::uint64_t hash, const char* bytes, std::size_t size);
std::uint32_t Crc32(const std::string& bytes);

}  // namespace krv

#endif  // KRV_JOURNAL_RECORD_CODEC_H_
