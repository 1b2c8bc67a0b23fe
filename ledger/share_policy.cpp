// The share policy; see share_policy.h.
#include "ledger/share_policy.h"

#include <algorithm>

namespace krv {

namespace {

// What is left of `share` after `sent`; nothing for no limit.
std::optional<std::uint64_t> Left(std::uint64_t share, std::uint64_t sent) {
  // A share of 0 means no limit, which must stay distinct from a limit with 0 left.
  if (share == 0) return std::nullopt;
  // More may have been sent than the share allows; 120 sent of 100 leaves 0 and does not wrap.
  return sent >= share ? 0 : share - sent;
}

}  // namespace

ShareDecision DecideShare(const Shares& shares, std::uint64_t senderSent, std::uint64_t stationSent,
                          std::uint64_t size) {
  // Such a size would not fit even with nothing sent, so holding it could not help.
  if ((shares.perSender != 0 && size > shares.perSender) ||
      (shares.station != 0 && size > shares.station)) {
    return ShareDecision::kRefuse;
  }
  const std::optional<std::uint64_t> left = LeftToday(shares, senderSent, stationSent);
  // An exact fit is sent: with 100 as the only share and 60 sent, 40 goes, 41 is held and 101 was
  // refused above.
  return left && size > *left ? ShareDecision::kHold : ShareDecision::kSend;
}

std::optional<std::uint64_t> LeftToday(const Shares& shares, std::uint64_t senderSent,
                                       std::uint64_t stationSent) {
  const std::optional<std::uint64_t> sender = Left(shares.perSender, senderSent);
  const std::optional<std::uint64_t> station = Left(shares.station, stationSent);
  // With both limits set, the tighter one decides.
  if (sender && station) return std::min(*sender, *station);
  return sender ? sender : station;
}

}  // namespace krv
