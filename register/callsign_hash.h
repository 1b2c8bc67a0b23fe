// The hash of the register index: simple tabulation over the bytes of a
// callsign key, its tables filled from the system's random source.
//
// A register grows from the callsigns of senders, so whoever sends mail
// chooses its keys. With a fixed hash, keys found off-line to share a
// slot turn every search into a walk through all of them. With tables
// drawn afresh for each run and never shown, no set of keys can be aimed
// at them: linear probing with simple tabulation keeps its expected
// constant number of probes for every key set (Patrascu and Thorup, "The
// Power of Simple Tabulation Hashing", 2012), like a random hash.
//
// The key is eight bytes of which the last is always 0 (register_index.cpp:
// a length and six positions), so seven tables of 256 words: 7 KiB.
#ifndef KRV_REGISTER_CALLSIGN_HASH_H_
#define KRV_REGISTER_CALLSIGN_HASH_H_

#include <cstddef>
#include <cstdint>

namespace krv {

struct CallsignHash {
  static constexpr std::size_t kBytes = 7;
  std::uint32_t table[kBytes][256] = {};

  // The table of each byte of `key` xored together.
  std::uint32_t Of(std::uint64_t key) const {
    std::uint32_t h = 0;
    for (std::size_t i = 0; i < kBytes; ++i) h ^= table[i][(key >> (8 * i)) & 0xFF];
    return h;
  }
};

// A hash with tables from the system's random source; a failure to read it
// ends the run.
CallsignHash RandomCallsignHash();

}  // namespace krv

#endif  // KRV_REGISTER_CALLSIGN_HASH_H_
