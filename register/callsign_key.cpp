// The linear search's callsign key; see callsign_key.h.
#include "register/callsign_key.h"

#include <algorithm>

namespace krv {

CallsignKey::CallsignKey(const std::string& callsign) {
  const std::size_t length = std::min(callsign.size(), kTextPositions);
  unsigned char value[8] = {};
  unsigned char mask[8] = {};
  value[0] = static_cast<unsigned char>(length);
  std::memcpy(value + 1, callsign.data(), length);
  std::memset(mask + 1, 0xFF, length);
  if (length < kTextPositions) {
    mask[0] = 0xFF;  // the length byte must be exactly `length`
  } else {
    value[0] = 0;
    minLength_ = static_cast<unsigned char>(kTextPositions);
  }
  std::memcpy(&value_, value, sizeof value_);
  std::memcpy(&mask_, mask, sizeof mask_);
}

}  // namespace krv
