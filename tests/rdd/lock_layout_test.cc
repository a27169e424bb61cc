// The lock offsets other programs share with us, and the sharing range that must
// stay clear of them.
#include "rdd/lock_layout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

namespace talvor::locks {
namespace {

// One expected layout: the scheme and production flag, with the table's header and record lengths,
// select the layout, and header, file and recordLock are the ranges it must give, recordLock being
// the lock for the record numbered record.
struct SchemeCase {
  int scheme;
  bool production;
  uint32_t headerLength;
  uint32_t recordLength;
  ByteRange header;
  ByteRange file;
  uint32_t record;
  ByteRange recordLock;
};

TEST(LockLayout, EveryScheme) {
  // Worked from the rows: scheme 1 locks record r at 1000000000 + r, so 0xFFFFFFFF lands at
  // 5294967295, beyond 32 bits. Scheme 3 locks record r at 0x40000000 + headerLength + (r - 1) *
  // recordLength, so record 3 gives 0x40000000 + 98 + 30. Scheme 3 production counts down from
  // 0x7FFFFFFE modulo 2^32, so record 0x80000000 gives 0xFFFFFFFE.
  const SchemeCase cases[] = {
      {1, false, 98, 15, {1000000000, 1}, {1000000001, 1000000000}, 5, {1000000005, 1}},
      {1, false, 98, 15, {1000000000, 1}, {1000000001, 1000000000}, 0xFFFFFFFF, {5294967295, 1}},
      {2, true, 98, 15, {1000000000, 1}, {1000000001, 1000000000}, 1, {1000000001, 1}},
      {3, false, 98, 15, {0x40000000, 1}, {0x40000001, 0x3FFFFFFD}, 1, {0x40000000 + 98, 1}},
      {3, false, 98, 15, {0x40000000, 1}, {0x40000001, 0x3FFFFFFD}, 3, {0x40000000 + 98 + 30, 1}},
      {3, true, 98, 15, {0x7FFFFFFE, 1}, {0x77FFFFFF, 0x7FFFFFF}, 1, {0x7FFFFFFD, 1}},
      {3, true, 98, 15, {0x7FFFFFFE, 1}, {0x77FFFFFF, 0x7FFFFFF}, 100, {0x7FFFFFFE - 100, 1}},
      {3, true, 98, 15, {0x7FFFFFFE, 1}, {0x77FFFFFF, 0x7FFFFFF}, 0x80000000, {0xFFFFFFFE, 1}},
  };
  for (const SchemeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "scheme " << c.scheme << (c.production ? " production" : "") << " record "
                                    << c.record);
    const auto layout = TableLocks::forScheme(c.scheme, c.production, c.headerLength, c.recordLength);
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->header(), c.header);
    EXPECT_EQ(layout->file(), c.file);
    EXPECT_EQ(layout->record(c.record), c.recordLock);
  }
  // Scheme numbers outside 1 to 3 yield no layout.
  for (int scheme : {-1, 0, 4})
    EXPECT_FALSE(TableLocks::forScheme(scheme, false, 98, 15)) << scheme;
  EXPECT_EQ(kMemoLock, (ByteRange{1, 0x7FFFFFFF}));
  EXPECT_EQ(kIndexLock, (ByteRange{1000000000, 1}));
}

// No lock of any scheme, whatever the table's shape and record, nor the memo and
// index locks, reaches the sharing range; the highest lock any scheme can take
// ends exactly at kSchemeLocksEnd.
TEST(LockLayout, TheSharingRangeLiesBeyondEveryOtherLock) {
  const ByteRange sharing = kExclusiveOpen;
  EXPECT_EQ(kSharedOpen.offset, sharing.offset);
  EXPECT_EQ(kExclusiveMark.end(), sharing.end());
  EXPECT_LT(sharing.end(), uint64_t(INT64_MAX));  // fits a signed 64-bit file offset

  // The largest header and record lengths with the last record number give scheme 3's highest
  // record lock, which sets the bound the random loop checks.
  const auto widest = TableLocks::forScheme(3, false, 65535, 65535);
  EXPECT_EQ(widest->record(0xFFFFFFFF).end(), kSchemeLocksEnd);
  EXPECT_LT(kSchemeLocksEnd, sharing.offset);
  EXPECT_LT(kMemoLock.end(), sharing.offset);
  EXPECT_LT(kIndexLock.end(), sharing.offset);

  // A fixed seed makes any failure repeat; the draws cover schemes 1 to 3, header lengths 34 to
  // 65535, record lengths 1 to 65535 and records 1 to 0xFFFFFFFF.
  std::mt19937_64 random(14);
  for (int i = 0; i < 20000; ++i) {
    const int scheme = 1 + int(random() % 3);
    const bool production = random() % 2;
    const uint32_t headerLength = 34 + uint32_t(random() % 65502);
    const uint32_t recordLength = 1 + uint32_t(random() % 65535);
    const uint32_t record = 1 + uint32_t(random() % 0xFFFFFFFF);
    const auto layout = TableLocks::forScheme(scheme, production, headerLength, recordLength);
    ASSERT_TRUE(layout);
    for (const ByteRange& r : {layout->header(), layout->file(), layout->record(record)})
      ASSERT_LE(r.end(), kSchemeLocksEnd) << scheme << " " << headerLength << " " << recordLength << " " << record;
  }
}

}  // namespace
}  // namespace talvor::locks
