// Where every byte-range lock lies: the lock schemes of a shared table's data
// file, the memo lock, the index lock, and the range that holds the sharing modes
// of open files. Pure arithmetic: no files. The scheme offsets, the memo lock and
// the index lock are shared with every other program that opens the tables, so
// they may not move; the sharing range is this engine's own.
//
// Every lock except the file lock is one byte; every lock is exclusive except a
// memo read's and a shared opener's.
#pragma once

#include <cstdint>
#include <optional>

namespace talvor::locks {

struct ByteRange {
  uint64_t offset = 0;
  uint64_t length = 1;
  constexpr uint64_t end() const { return offset + length; }
  constexpr bool operator==(const ByteRange&) const = default;
};

// The locks of a shared table's data file under one lock scheme:
//
//   scheme         base B       file lock                  record n
//   1, 2           1000000000   B + 1, 1000000000 bytes    B + n
//   3              0x40000000   B + 1, 0x3FFFFFFD bytes    B + header + (n - 1) * record length
//   3, production  0x7FFFFFFE   B - 0x7FFFFFF, 0x7FFFFFF   B - n
//
// The header lock (also the append lock) is the byte at B.
class TableLocks {
 public:
  // Null for a scheme other than 1, 2 or 3: every lock action then fails.
  static constexpr std::optional<TableLocks> forScheme(int scheme, bool productionIndex, uint32_t headerLength,
                                                       uint32_t recordLength) {
    if (scheme < 1 || scheme > 3) return std::nullopt;
    const Kind kind = scheme != 3 ? Kind::ByNumber : productionIndex ? Kind::Downward : Kind::ByPosition;
    return TableLocks(kind, headerLength, recordLength);
  }

  constexpr ByteRange header() const { return {base(), 1}; }
  constexpr ByteRange file() const {
    switch (kind_) {
      case Kind::ByNumber: return {kBaseByNumber + 1, 1000000000};
      case Kind::ByPosition: return {kBaseByPosition + 1, 0x3FFFFFFD};
      case Kind::Downward: return {kBaseDownward - 0x7FFFFFF, 0x7FFFFFF};
    }
    return {};
  }
  // Record numbers start at 1.
  constexpr ByteRange record(uint32_t n) const {
    switch (kind_) {
      case Kind::ByNumber: return {kBaseByNumber + n, 1};
      case Kind::ByPosition: return {kBaseByPosition + headerLength_ + uint64_t(n - 1) * recordLength_, 1};
      // Counted in 32 bits, as the scheme was made for: records beyond the base
      // wrap around below 2^32 instead of running below offset 0.
      case Kind::Downward: return {uint32_t(kBaseDownward - n), 1};
    }
    return {};
  }

 private:
  static constexpr uint64_t kBaseByNumber = 1000000000;
  static constexpr uint64_t kBaseByPosition = 0x40000000;
  static constexpr uint64_t kBaseDownward = 0x7FFFFFFE;
  enum class Kind { ByNumber, ByPosition, Downward };

  constexpr TableLocks(Kind kind, uint32_t headerLength, uint32_t recordLength)
      : kind_(kind), headerLength_(headerLength), recordLength_(recordLength) {}
  constexpr uint64_t base() const {
    return kind_ == Kind::ByNumber ? kBaseByNumber : kind_ == Kind::ByPosition ? kBaseByPosition : kBaseDownward;
  }

  Kind kind_;
  uint32_t headerLength_;
  uint32_t recordLength_;
};

// The memo file's lock: shared for a read, exclusive for a write, both waiting.
inline constexpr ByteRange kMemoLock{1, 0x7FFFFFFF};

// The index lock: held around every operation on a shared table's order.
inline constexpr ByteRange kIndexLock{1000000000, 1};

// The end of the highest byte any scheme can lock in a data file: a record lock
// of scheme 3 for the last possible record (2^32 - 1) of the longest records
// (65535 bytes) behind the longest header (65535 bytes). Below 2^48.
inline constexpr uint64_t kSchemeLocksEnd = 0x40000000ull + 65535 + (0xFFFFFFFFull - 1) * 65535 + 1;

// Sharing modes. The operating system has none, so every open file holds a lock
// in this range for as long as it is open: a shared opener holds the first byte
// shared; an exclusive (deny-all) opener holds both bytes exclusively. So an
// exclusive open is refused while anyone has the file, and every open is refused
// while someone has it exclusively, between processes and within one process
// alike (the locks belong to the open file, not to the process).
//
// The range starts at 2^62, which is
// - beyond every lock of every scheme above (kSchemeLocksEnd is below 2^48), the
//   memo lock (below 2^31) and the index lock, in every file the engine opens, so
//   no table, memo or index lock can ever meet it, neither ours nor those of the
//   quoting application, which locks through the same schemes;
// - far beyond the end of any file, so that no read or write ever falls inside
//   it, also where a file server enforces byte-range locks on reads and writes;
// - within what every lock interface carries: a signed 64-bit file offset, the
//   64-bit offsets of network file system lock requests, and a file server's
//   64-bit lock ranges.
// Being a byte-range lock like the others, it behaves the same on a local disk
// and on a network share, where whole-file locks would turn into byte-range locks
// over everything and collide with the table locks.
inline constexpr uint64_t kSharingBase = uint64_t(1) << 62;
inline constexpr ByteRange kSharedOpen{kSharingBase, 1};
inline constexpr ByteRange kExclusiveOpen{kSharingBase, 2};
// The byte only an exclusive opener holds: a shared opener tests it, because an
// opener that may only read the file holds even its exclusive range as a read
// lock that the shared opener's own read lock would not meet.
inline constexpr ByteRange kExclusiveMark{kSharingBase + 1, 1};

}  // namespace talvor::locks
