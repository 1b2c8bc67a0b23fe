// The traffic of the last days; see traffic.h.
#include "ledger/traffic.h"

#include <algorithm>
#include <map>

#include "ledger/ledger_day.h"

namespace krv {

namespace {

// A share of 0 means unlimited, so printing it as "0 bytes" would say the opposite.
std::string ShareText(std::uint64_t share) {
  return share == 0 ? std::string("no limit") : std::to_string(share) + " bytes";
}

// A callsign as the operator's terminal may show it: a control byte (which
// could move the cursor or recolour the screen) as \xNN.
}  // namespace

std::string ShownCallsign(const std::string& callsign) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : callsign) {
    // Where char is signed, a byte from 0x80 up would be negative: it would pass the test for
    // below 32 and give a negative index into kHex.
    const auto b = static_cast<unsigned char>(c);
    // The backslash is escaped too, so a callsign that holds the characters \x1B as text can't be
    // mistaken for an escaped control byte.
    if (b < 32 || b == 127 || c == '\\') {
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += c;
    }
  }
  return out;
}

namespace {

// Text already wider than the column is left whole: the line grows, and no digit is cut.
std::string PadLeftTo(std::string text, std::size_t width) {
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

}  // namespace

std::vector<TrafficDay> LastDays(const LedgerTable& table, std::uint32_t today,
                                 std::uint32_t days) {
  // Near day 0 the range is cut short: today 5 with 31 days asked starts at 0 and gives 6 entries.
  // Today 20822 with 3 days starts at 20820.
  const std::uint32_t first = today >= days - 1 ? today - (days - 1) : 0;
  std::vector<TrafficDay> out;
  // One entry per day, in order and without gaps, is what lets a slot find its entry below by day
  // - first.
  for (std::uint32_t day = first; day <= today; ++day)
    out.push_back(TrafficDay{.day = day, .station = 0, .senders = {}});
  for (const LedgerSlot& slot : table.slots) {
    // This range check also guards the index below. A slot dated after today, as when the clock
    // was set back, is left out.
    if (slot.Free() || slot.day < first || slot.day > today) continue;
    TrafficDay& entry = out[slot.day - first];
    entry.senders.emplace_back(slot.callsign, slot.bytes);
  }
  for (TrafficDay& entry : out) {
    // The station's figure is asked of the table, not summed from the senders listed here.
    entry.station = SentByStation(table, entry.day);
    std::sort(entry.senders.begin(), entry.senders.end(), [](const auto& a, const auto& b) {
      return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
  }
  return out;
}

std::vector<std::string> TopSenders(const std::vector<TrafficDay>& days, std::size_t count) {
  // The map keeps callsigns in byte order, and the stable sort below preserves that order among
  // equal totals, so the ranking doesn't depend on the order of the days.
  std::map<std::string, std::uint64_t> totals;
  for (const TrafficDay& day : days) {
    for (const auto& [call, bytes] : day.senders) {
      std::uint64_t& total = totals[call];
      // The total stops at UINT64_MAX; a wrapped sum would drop the busiest sender to the bottom.
      total = total > UINT64_MAX - bytes ? UINT64_MAX : total + bytes;
    }
  }
  std::vector<std::pair<std::string, std::uint64_t>> ranked(totals.begin(), totals.end());
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  std::vector<std::string> top;
  for (std::size_t i = 0; i < ranked.size() && i < count; ++i) top.push_back(ranked[i].first);
  return top;
}

std::string TrafficText(const std::vector<TrafficDay>& days, const Shares& shares) {
  std::string text = "Bytes sent by the File server a day, the last " +
                     std::to_string(days.size()) + " days (shares: " + ShareText(shares.perSender) +
                     " a sender, " + ShareText(shares.station) + " the station)\n";
  for (const TrafficDay& day : days) {
    text += DayText(day.day) + "  station " + PadLeftTo(std::to_string(day.station), 10) + "\n";
    for (const auto& [call, bytes] : day.senders) {
      // Padding comes after escaping, so it counts the characters shown. A 5-byte callsign with
      // one control byte becomes 8 characters, passes the width of 6 and pushes its count to the
      // right.
      text += "            " + PadLeftTo(ShownCallsign(call), 6) + "  " +
              PadLeftTo(std::to_string(bytes), 10) + "\n";
    }
  }
  return text;
}

}  // namespace krv
