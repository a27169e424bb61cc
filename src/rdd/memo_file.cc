/*
 * Reads and writes memo texts over a File in 512-byte blocks, and encodes and decodes the record
 * references that point at them. A write either overwrites the text's old block in place or
 * appends at the next-free block named in the header, and only then moves that header past the
 * text and its 0x1A padding. Reads scan 4096-byte pieces until the first 0x1A or the end of the
 * file. Block arithmetic lives in small helpers, and every failure leaves a number in the File's
 * lastError(), with 0 meaning a damaged file. Locking is separate: the caller brackets each read
 * or write with lockShared, lockExclusive and unlock.
 */
#include "rdd/memo_file.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "rdd/lock_layout.h"

namespace talvor::dbt {

namespace {

// Eight blocks, 4096 bytes, are read per pass of a scan; a text longer than that takes several
// passes.
constexpr std::size_t kScanPiece = 8 * kBlockSize;
// Block numbers must fit the header's 32-bit next-free field.
constexpr uint64_t kMaxBlock = 0xFFFFFFFFull;

// Little-endian: the low byte comes first, as in the header and in 4-byte references.
void putU32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

uint32_t getU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The block after a text of `length` bytes stored at `block`: the text, at least
// one 0x1A, rounded up to a whole block, and a further block when text plus one
// 0x1A already fill their last block exactly.
uint64_t blockAfter(uint64_t block, uint64_t length) { return (block * kBlockSize + length + 1) / kBlockSize + 1; }

// The first block wholly past the end of a file of `size` bytes.
uint64_t endBlock(uint64_t size) { return (size + kBlockSize - 1) / kBlockSize; }

// Writes all bytes or fails; a short count reports a full disk.
bool writeAll(File& file, uint64_t offset, const void* bytes, std::size_t n) {
  const int64_t done = file.writeAt(offset, bytes, n);
  if (done == static_cast<int64_t>(n)) return true;
  // A short non-negative count, or a failure that left no error number, is reported as DiskFull,
  // so a false return always comes with a nonzero error.
  if (done >= 0 || file.lastError() == 0) file.setLastError(oserr::DiskFull);
  return false;
}

}  // namespace

uint64_t decodeReference(const uint8_t* bytes, uint32_t fieldLength) {
  if (fieldLength == 4) return getU32(bytes);
  // Lengths from 5 to 9, and 1 to 3, read as block 0.
  if (fieldLength < 10) return 0;
  uint64_t block = 0;
  // Digits are collected wherever they stand among the ten bytes, so "       123" gives 123 and "1
  // 2" gives 12.
  for (int i = 0; i < 10; ++i)
    if (bytes[i] >= '0' && bytes[i] <= '9') block = block * 10 + (bytes[i] - '0');
  return block;
}

void encodeReference(uint64_t block, uint8_t* bytes, uint32_t fieldLength) {
  if (fieldLength == 4) {
    putU32(bytes, static_cast<uint32_t>(block));
    return;
  }
  if (fieldLength < 10) return;
  std::memset(bytes, ' ', 10);
  // Digits are written from the right until the number runs out: 123 gives seven spaces then
  // "123", block 0 leaves ten spaces, and a number with more than ten digits keeps only its lowest
  // ten.
  for (int i = 9; i >= 0 && block != 0; --i, block /= 10) bytes[i] = static_cast<uint8_t>('0' + block % 10);
}

bool MemoFile::initialise() {
  // The block is zero-filled apart from next-free 1, so the first appended text goes to block 1.
  uint8_t header[kBlockSize] = {};
  putU32(header, 1);
  if (!writeAll(file_, 0, header, sizeof header)) return false;
  // Cutting the file at one block drops any earlier texts, leaving only the header.
  return file_.truncate(kBlockSize);
}

bool MemoFile::readNextFree(uint32_t& next) {
  uint8_t bytes[4];
  const int64_t got = file_.readAt(0, bytes, sizeof bytes);
  if (got < 0) return false;
  // A header shorter than 4 bytes is a damaged file: the error is cleared to 0 so that callers can
  // tell it from an OS failure.
  if (got != 4) {
    file_.setLastError(0);
    return false;
  }
  next = getU32(bytes);
  return true;
}

bool MemoFile::scan(uint64_t block, uint64_t& length, std::string* text) {
  length = 0;
  if (text) text->clear();
  // Block 0 means "no memo": an empty text and success, without reading.
  if (block == 0) return true;
  uint8_t piece[kScanPiece];
  uint64_t offset = block * kBlockSize;
  for (;;) {
    const int64_t got = file_.readAt(offset, piece, sizeof piece);
    if (got < 0) return false;
    const uint8_t* end = piece + got;
    const uint8_t* stop = std::find(static_cast<const uint8_t*>(piece), end, kTextEnd);
    const std::size_t count = static_cast<std::size_t>(stop - piece);
    length += count;
    if (text) text->append(reinterpret_cast<const char*>(piece), count);
    // The scan ends at the first 0x1A or at a short read, which marks the end of the file; a block
    // past the end reads 0 bytes and gives length 0.
    if (stop != end || got < static_cast<int64_t>(sizeof piece)) return true;
    offset += sizeof piece;
  }
}

bool MemoFile::textLength(uint64_t block, uint64_t& length) { return scan(block, length, nullptr); }

bool MemoFile::readText(uint64_t block, std::string& text) {
  uint64_t length = 0;
  return scan(block, length, &text);
}

bool MemoFile::appendBlock(uint64_t& block) {
  const int64_t size = file_.size();
  if (size < 0) return false;
  uint32_t next = 0;
  // A header too short to read (error 0) does not stop the append: next stays 0 and the end of the
  // file is used instead.
  if (!readNextFree(next) && file_.lastError() != 0) return false;
  // A sound file never has next-free further than one block past its end (the
  // block skipped after a text that fills its last block exactly).
  const uint64_t end = endBlock(static_cast<uint64_t>(size));
  // Example: a 1536-byte file ends at block 3, so next-free 4 is accepted, while 0 or 9 is
  // replaced by 3; an empty file gives block 1, never the header block 0.
  block = next != 0 && next <= end + 1 ? next : std::max<uint64_t>(end, 1);
  return true;
}

bool MemoFile::writeText(uint64_t oldBlock, std::string_view text, uint64_t& block) {
  const int64_t size = file_.size();
  if (size < 0) return false;
  // In place only when the old block starts inside the file and text plus padding stays within
  // that one block.
  const bool inPlace = oldBlock != 0 && text.size() <= kBlockSize - 2 &&
                       oldBlock * kBlockSize < static_cast<uint64_t>(size);
  if (inPlace) {
    block = oldBlock;
  } else if (!appendBlock(block)) {
    return false;
  }
  const uint64_t after = blockAfter(block, text.size());
  // A next-free number that would pass 0xFFFFFFFF cannot be stored in the header, so the append is
  // refused as a full disk.
  if (!inPlace && after > kMaxBlock) {
    file_.setLastError(oserr::DiskFull);
    return false;
  }
  std::string bytes(text);
  // The padding is 512 minus size mod 512 bytes of 0x1A: a 100-byte text gets 412 and fills one
  // block, while a 512-byte text gets a whole further block of 0x1A.
  bytes.append(kBlockSize - text.size() % kBlockSize, static_cast<char>(kTextEnd));
  if (!writeAll(file_, block * kBlockSize, bytes.data(), bytes.size())) return false;
  // An in-place write leaves next-free as it was.
  if (inPlace) return true;
  uint8_t header[4];
  // The header moves only after the text is written, so a failed text write never advances
  // next-free.
  putU32(header, static_cast<uint32_t>(after));
  return writeAll(file_, 0, header, sizeof header);
}

bool MemoFile::lock(bool release, bool shared) {
  LockRequest r;
  r.offset = locks::kMemoLock.offset;
  r.length = locks::kMemoLock.length;
  r.unlock = release;
  r.shared = shared;
  // Taking the lock waits until granted; a release does not wait.
  r.wait = !release;
  while (!file_.lock(r)) {
    // Only a refusal by another open file's lock is retried, with a 1 ms pause between tries; any
    // other failure, and any failed release, returns false.
    if (release || file_.lastError() != oserr::LockViolation) return false;
    // A waiting request does not come back refused; should one, do not spin.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

bool listTexts(File& file, Listing& out) {
  out = Listing{};
  const int64_t size = file.size();
  if (size < 0) return false;
  out.fileSize = static_cast<uint64_t>(size);
  MemoFile memo(file);
  // A header too short to read gives an empty listing and success; an OS failure gives false.
  if (!memo.readNextFree(out.nextFree)) return file.lastError() == 0;
  const uint64_t end = endBlock(out.fileSize);
  // An implausible next-free number (0, or more than one block past the end) is replaced by the
  // end of the file.
  const uint64_t limit = out.nextFree >= 1 && out.nextFree <= end + 1 ? out.nextFree : end;
  for (uint64_t block = 1; block < limit && block < end;) {
    TextEntry entry;
    entry.block = block;
    if (!memo.textLength(block, entry.length)) return false;
    out.texts.push_back(entry);
    // Each step jumps over the text and its padding: a 100-byte text at block 1 leads to block 2.
    block = blockAfter(block, entry.length);
  }
  return true;
}

}  // namespace talvor::dbt
