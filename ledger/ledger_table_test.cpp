// The ledger in memory: totals, and which slot a charge takes.
#include "ledger/ledger_table.h"

#include <gtest/gtest.h>

#include "ledger/ledger_day.h"

namespace krv {

namespace {

constexpr std::uint32_t kToday = 20822;  // 2027-01-04

TEST(LedgerDayTest, DaysAndTheirTexts) {
  EXPECT_EQ(DayNumber(1970, 1, 1), 0u);
  EXPECT_EQ(DayNumber(2027, 1, 4), kToday);
  EXPECT_EQ(DayText(kToday), "2027-01-04");
  EXPECT_EQ(DayNumber(2024, 3, 1) - DayNumber(2024, 2, 28), 2u);  // a leap year
  EXPECT_EQ(DayNumber(2100, 3, 1) - DayNumber(2100, 2, 28), 1u);  // none
  EXPECT_EQ(DayNumber(2027, 1, 1) - DayNumber(2026, 12, 31), 1u);
  for (std::uint32_t d = kToday - 800; d < kToday + 800; ++d) {
    const std::string text = DayText(d);
    EXPECT_EQ(DayNumber(std::stoi(text.substr(0, 4)), std::stoi(text.substr(5, 2)),
                        std::stoi(text.substr(8, 2))),
              d);
  }
}

TEST(LedgerTableTest, TotalsBySenderAndStation) {
  const LedgerTable table = BuildLedgerTable({
      {.day = kToday, .callsign = "JA1ABC", .bytes = 100},
      {},
      {.day = kToday, .callsign = "JA2DEF", .bytes = 250},
      {.day = kToday - 1, .callsign = "JA1ABC", .bytes = 7},
  });
  EXPECT_EQ(SentBy(table, kToday, "JA1ABC"), 100u);
  EXPECT_EQ(SentBy(table, kToday, "JA1ABCX"), 100u);  // the register's six bytes
  EXPECT_EQ(SentBy(table, kToday - 1, "JA1ABC"), 7u);
  EXPECT_EQ(SentBy(table, kToday, "JA3GHI"), 0u);
  EXPECT_EQ(SentByStation(table, kToday), 350u);
  EXPECT_EQ(SentByStation(table, kToday - 1), 7u);
  EXPECT_EQ(SentByStation(table, kToday + 1), 0u);
}

TEST(LedgerTableTest, ChargeTakesOwnThenFreeThenExpiredThenNewSlot) {
  LedgerTable table = BuildLedgerTable({
      {.day = kToday - 31, .callsign = "OLD", .bytes = 40},   // past the days kept
      {.day = kToday - 30, .callsign = "KEPT", .bytes = 30},  // still kept
      {},                                                     // free
      {.day = kToday, .callsign = "JA1ABC", .bytes = 100},
  });
  // Its own slot.
  EXPECT_EQ(SlotForCharge(table, kToday, "JA1ABC"), 3u);
  EXPECT_EQ(Charge(table, 3, kToday, "JA1ABC", 5).bytes, 105u);
  // The first reusable slot: the expired one comes first in the file.
  ASSERT_EQ(SlotForCharge(table, kToday, "JA2DEF"), 0u);
  const LedgerSlot taken = Charge(table, 0, kToday, "JA2DEF", 9);
  EXPECT_EQ(taken, (LedgerSlot{.day = kToday, .callsign = "JA2DEF", .bytes = 9}));
  EXPECT_EQ(SentBy(table, kToday - 31, "OLD"), 0u);
  EXPECT_EQ(SentByStation(table, kToday - 31), 0u);
  // Then the free one, then a new one at the end; the kept slot stays.
  ASSERT_EQ(SlotForCharge(table, kToday, "JA3GHI"), 2u);
  Charge(table, 2, kToday, "JA3GHI", 1);
  ASSERT_EQ(SlotForCharge(table, kToday, "JA4JKL"), 4u);
  Charge(table, 4, kToday, "JA4JKL", 2);
  EXPECT_EQ(table.slots.size(), 5u);
  EXPECT_EQ(SentBy(table, kToday - 30, "KEPT"), 30u);
  EXPECT_EQ(SentByStation(table, kToday), 105u + 9 + 1 + 2);
  // On the next day the kept slot has expired too.
  EXPECT_EQ(SlotForCharge(table, kToday + 1, "JA5MNO"), 1u);
}

TEST(LedgerTableTest, FullLedgerTakesNoNewSender) {
  std::vector<LedgerSlot> slots(kLedgerMaxSlots);
  for (std::size_t i = 0; i < slots.size(); ++i) {
    slots[i] = {.day = kToday - static_cast<std::uint32_t>(i % 31),
                .callsign = std::to_string(i),
                .bytes = 1};
  }
  LedgerTable table = BuildLedgerTable(std::move(slots));
  EXPECT_FALSE(SlotForCharge(table, kToday, "JA1ABC").has_value());
  EXPECT_EQ(SlotForCharge(table, kToday, "0"), 0u);  // one already there still counts
  EXPECT_TRUE(SlotForCharge(table, kToday + 1, "JA1ABC").has_value());  // a slot expires
}

TEST(LedgerTableTest, CountsNeverWrap) {
  LedgerTable table = BuildLedgerTable({{.day = kToday, .callsign = "A", .bytes = UINT64_MAX - 1},
                                        {.day = kToday, .callsign = "B", .bytes = 5}});
  EXPECT_EQ(SentByStation(table, kToday), UINT64_MAX);
  EXPECT_EQ(Charge(table, 0, kToday, "A", 10).bytes, UINT64_MAX);
}

}  // namespace

}  // namespace krv
