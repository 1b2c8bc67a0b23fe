// The ledger's byte format: the layout other programs and later versions
// rely on, and every kind of damage a reader must refuse.
#include "ledger/ledger_format.h"

#include <gtest/gtest.h>

#include <functional>

namespace krv {

namespace {

// Checks the codec against byte positions written out in the tests, then checks round trips and
// refusals. Le and PutLe read and write integers without the codec's own helpers, so a byte-order
// mistake there cannot cancel itself out. The damage cases start from one good file of two slots,
// change a copy and compare the error. Where the fault lies behind the CRC check, Reseal must run
// after the change.
std::uint64_t Le(const std::string& bytes, std::size_t at, int width) {
  std::uint64_t v = 0;
  for (int i = 0; i < width; ++i)
    v |= std::uint64_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
  return v;
}

// Overwrites bytes in place and leaves any CRC as it was; the range must already exist in `bytes`.
void PutLe(std::string& bytes, std::size_t at, std::uint64_t v, int width) {
  for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

// The CRC of a slot at `at` made right again after a change.
void Reseal(std::string& file, std::size_t at) {
  // Without a fresh CRC the decoder would stop at the checksum, and the field check under test
  // would never run.
  PutLe(file, at + 28, LedgerCrc32(std::string_view(file).substr(at, 28)), 4);
}

TEST(LedgerFormatTest, LayoutOfHeaderAndSlot) {
  const std::string header = EncodeLedgerHeader();
  ASSERT_EQ(header.size(), kLedgerHeaderSize);
  EXPECT_EQ(header.substr(0, 4), "KLDG");
  EXPECT_EQ(Le(header, 4, 2), 1u);
  EXPECT_EQ(Le(header, 6, 2), 32u);
  EXPECT_EQ(Le(header, 8, 4), 0u);
  EXPECT_EQ(Le(header, 12, 4), LedgerCrc32(header.substr(0, 12)));

  // The callsign has nine bytes, to show the cut, and the eight bytes of the count all differ, so
  // a swapped order would show.
  const std::string slot =
      EncodeLedgerSlot({.day = 20822, .callsign = "JA1ABCDEF", .bytes = 0x0102030405060708});
  ASSERT_EQ(slot.size(), kLedgerSlotSize);
  EXPECT_EQ(Le(slot, 0, 4), 20822u);
  EXPECT_EQ(slot[4], 6);  // cut to the register's six bytes
  EXPECT_EQ(slot.substr(5, 6), "JA1ABC");
  EXPECT_EQ(slot.substr(11, 5), std::string(5, '\0'));
  EXPECT_EQ(Le(slot, 16, 8), 0x0102030405060708u);
  EXPECT_EQ(Le(slot, 24, 4), 0u);
  EXPECT_EQ(Le(slot, 28, 4), LedgerCrc32(slot.substr(0, 28)));
  // A short callsign leaves zeros after it; a free slot holds nothing but its CRC.
  EXPECT_EQ(EncodeLedgerSlot({.day = 3, .callsign = "K1", .bytes = 9}).substr(4, 7),
            std::string("\x02K1\0\0\0\0", 7));
  // The callsign and count given here must vanish, because day 0 makes the slot free.
  const std::string free = EncodeLedgerSlot({.day = 0, .callsign = "X", .bytes = 5});
  EXPECT_EQ(free.substr(0, 28), std::string(28, '\0'));
  EXPECT_EQ(LedgerSlotOffset(2), 16u + 64u);
}

TEST(LedgerFormatTest, DecodesWhatItEncodes) {
  // The list holds edge cases the decoder must accept: a free slot between used ones, an empty
  // callsign, bytes that are not text, the largest count, and one callsign on two days, which is
  // no duplicate.
  const std::vector<LedgerSlot> slots = {
      {.day = 20822, .callsign = "JA1ABC", .bytes = 65536},
      {},
      {.day = 20822, .callsign = "", .bytes = 7},  // a callsign the header left empty
      {.day = 20790, .callsign = std::string("\x01/..\xff", 5), .bytes = UINT64_MAX},
      {.day = 20821, .callsign = "JA1ABC", .bytes = 1},
  };
  std::string file = EncodeLedgerHeader();
  for (const LedgerSlot& s : slots) file += EncodeLedgerSlot(s);
  const LedgerDecoded decoded = DecodeLedger(file);
  ASSERT_EQ(decoded.error, LedgerError::kNone) << LedgerErrorText(decoded);
  EXPECT_EQ(decoded.slots, slots);
  // No bytes at all is an empty ledger, not a cut one; so is a header without slots.
  EXPECT_TRUE(DecodeLedger("").slots.empty());
  EXPECT_EQ(DecodeLedger("").error, LedgerError::kNone);
  EXPECT_EQ(DecodeLedger(EncodeLedgerHeader()).error, LedgerError::kNone);
}

TEST(LedgerFormatTest, EveryDamageIsRefused) {
  std::string good = EncodeLedgerHeader();
  good += EncodeLedgerSlot({.day = 20822, .callsign = "JA1ABC", .bytes = 100});
  good += EncodeLedgerSlot({.day = 20822, .callsign = "JA2DEF", .bytes = 200});
  // 16 + 32 = 48, the start of the second slot. Damage placed there also shows that the decoder
  // goes on past a good first slot.
  const std::size_t second = LedgerSlotOffset(1);
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
    LedgerError error;
  };
  const Case cases[] = {
      {"another magic", [](std::string& f) { f[0] = 'X'; }, LedgerError::kNotALedger},
      {"a short start", [](std::string& f) { f = "KLD"; }, LedgerError::kNotALedger},
      {"a cut header", [](std::string& f) { f.resize(10); }, LedgerError::kBadLength},
      {"a later version", [](std::string& f) { PutLe(f, 4, 2, 2); }, LedgerError::kVersion},
      {"another slot size", [](std::string& f) { PutLe(f, 6, 40, 2); }, LedgerError::kVersion},
      {"the header's CRC", [](std::string& f) { f[13] ^= 1; }, LedgerError::kBadHeader},
      {"the header's reserved bytes", [](std::string& f) { f[9] = 1; }, LedgerError::kBadHeader},
      {"a torn last slot", [](std::string& f) { f.resize(f.size() - 5); }, LedgerError::kBadLength},
      {"a count changed", [=](std::string& f) { f[second + 16] ^= 4; }, LedgerError::kDamagedSlot},
      {"reserved bytes set, CRC made right",
       [=](std::string& f) {
         // Byte 12 lies in the reserved bytes 11 to 15.
         f[second + 12] = 'x';
         Reseal(f, second);
       },
       LedgerError::kDamagedSlot},
      {"a length above six, CRC made right",
       [=](std::string& f) {
         f[second + 4] = 7;
         Reseal(f, second);
       },
       LedgerError::kDamagedSlot},
      {"bytes after the callsign, CRC made right",
       [=](std::string& f) {
         // The callsign stays "JA2DEF", so with length 3 the bytes "DEF" stand where zeros are
         // required.
         f[second + 4] = 3;
         Reseal(f, second);
       },
       LedgerError::kDamagedSlot},
      {"a free slot that counts bytes",
       [=](std::string& f) {
         // The slot is made properly free first, so the count is the only thing wrong with it.
         f.replace(second, 32, EncodeLedgerSlot({}));
         PutLe(f, second + 16, 5, 8);
         Reseal(f, second);
       },
       LedgerError::kDamagedSlot},
      {"a second slot of one day and callsign",
       [=](std::string& f) {
         // The encoder gives this slot a valid CRC, so just the duplicate check can refuse it. The
         // differing count does not matter, as day and callsign alone make the pair.
         f.replace(second, 32, EncodeLedgerSlot({.day = 20822, .callsign = "JA1ABC", .bytes = 1}));
       },
       LedgerError::kDuplicateSlot},
  };
  for (const Case& c : cases) {
    std::string file = good;
    // Works on a fresh copy, so damage from one case does not carry into the next.
    c.damage(file);
    const LedgerDecoded decoded = DecodeLedger(file);
    EXPECT_EQ(decoded.error, c.error) << c.what << ": " << LedgerErrorText(decoded);
    // A caller that overlooks the error must still get no slots from a damaged file.
    EXPECT_TRUE(decoded.slots.empty()) << c.what;
  }
  std::string cut = good;
  // Flips one bit in the count's lowest byte, turning 200 into 204 while the CRC stays that of
  // 200.
  cut[second + 16] ^= 4;
  EXPECT_EQ(LedgerErrorText(DecodeLedger(cut)), "damaged: slot 1 (at byte 48) does not check");
}

}  // namespace

}  // namespace krv
