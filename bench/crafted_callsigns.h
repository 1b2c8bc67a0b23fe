// Callsigns made to collide in a hash table keyed the fixed way: the index
// key (length byte, then six positions) multiplied by the 64-bit golden
// ratio, whose top bits pick the slot. Found the way an attacker would,
// by meeting in the middle: the product of the key's low half and of its
// high half add up, so for each high half the low halves that bring the
// sum's top 14 bits to one value are found by a binary search.
//
// For the register index's bench and its test: a register that grows from
// such senders must cost no more than a random one.
#ifndef KRV_BENCH_CRAFTED_CALLSIGNS_H_
#define KRV_BENCH_CRAFTED_CALLSIGNS_H_

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace krv {

// Up to `count` six-character callsigns of letters and digits whose keys
// share the top `bits` bits of the product (about 46,656 * 46,656 / 2^bits
// exist: 130,000 for 14 bits).
inline std::vector<std::string> CraftedCallsigns(std::size_t count, int bits = 14) {
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15ull;
  constexpr int kAlphabet = 36;
  // The key of length 6: byte 0 the length, bytes 1 to 6 the callsign.
  auto half = [](int i, int shift) {
    std::uint64_t v = 0;
    for (int p = 0; p < 3; ++p, i /= kAlphabet)
      v |= std::uint64_t(static_cast<unsigned char>(kChars[i % kAlphabet])) << (shift + 8 * p);
    return v;
  };
  const int halves = kAlphabet * kAlphabet * kAlphabet;
  std::vector<std::pair<std::uint64_t, int>> lows;  // (low * golden, i)
  for (int i = 0; i < halves; ++i) lows.emplace_back((half(i, 8) | 6) * kGolden, i);
  std::sort(lows.begin(), lows.end());
  const std::uint64_t width = std::uint64_t{1} << (64 - bits);
  const std::uint64_t target = 0x5A5ull << (64 - bits);  // any value of the top bits
  std::vector<std::string> calls;
  for (int j = 0; j < halves && calls.size() < count; ++j) {
    const std::uint64_t high = half(j, 32) * kGolden;
    // low * golden in [target - high, target - high + width), modulo 2^64.
    const std::uint64_t from = target - high;
    auto take = [&](std::uint64_t lo, std::uint64_t hi) {  // [lo, hi) without wrap
      auto it = std::lower_bound(lows.begin(), lows.end(), std::make_pair(lo, -1));
      for (; it != lows.end() && it->first < hi && calls.size() < count; ++it) {
        const std::uint64_t key = (half(it->second, 8) | 6) + half(j, 32);
        std::string call(6, ' ');
        for (int p = 0; p < 6; ++p) call[p] = static_cast<char>(key >> (8 * (p + 1)));
        calls.push_back(call);
      }
    };
    if (from + width > from) {
      take(from, from + width);
    } else {
      take(from, UINT64_MAX);
      take(0, from + width);
    }
  }
  return calls;
}

}  // namespace krv

#endif  // KRV_BENCH_CRAFTED_CALLSIGNS_H_
