// The channel's share: how many bytes the File server may send a sender,
// and the whole station, in one day, and what becomes of a file given what
// was sent today.
#ifndef KRV_LEDGER_SHARE_POLICY_H_
#define KRV_LEDGER_SHARE_POLICY_H_

#include <cstdint>
#include <optional>

namespace krv {

// Bytes a day; 0 is no limit.
struct Shares {
  std::uint64_t perSender = 65536;
  std::uint64_t station = 1048576;
  bool operator==(const Shares&) const = default;
};

enum class ShareDecision {
  kSend,    // within both shares (reaching one exactly is within it)
  kHold,    // it would pass a share today: held for the sender, sent by S on a later day
  kRefuse,  // larger than a whole day's share: no day could send it
};

// `senderSent` and `stationSent` are today's bytes so far (the ledger may
// hold any value: no sum here can overflow).
ShareDecision DecideShare(const Shares& shares, std::uint64_t senderSent, std::uint64_t stationSent,
                          std::uint64_t size);

// The bytes the sender may still be sent today: the smaller of what is
// left of its share and of the station's; nothing when neither has a limit.
std::optional<std::uint64_t> LeftToday(const Shares& shares, std::uint64_t senderSent,
                                       std::uint64_t stationSent);

}  // namespace krv

#endif  // KRV_LEDGER_SHARE_POLICY_H_
