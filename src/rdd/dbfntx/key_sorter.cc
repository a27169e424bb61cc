/*
 * Sorts fixed-width index keys, each paired with a record number, by an external merge sort. add()
 * collects entries in memory until their estimated size would pass the budget. spillChunk() then
 * sorts the chunk and appends it as a run to a single scratch file that has no name in the folder.
 * finish() must come before next(): it sorts the last chunk and, if anything was spilled, builds a
 * Merger that draws from every run plus the chunk still in memory. Equal keys keep the order in
 * which they were added, and unique sorts keep only the first of them.
 */
#include "rdd/dbfntx/key_sorter.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "rdd/dbfntx/ntx_format.h"
#include "rdd/file_system.h"
#include "services/error.h"
#include "services/runtime.h"

namespace talvor::ntx {

namespace {

// Number of fresh names tried before a fatal error; names that already exist in the folder are
// skipped.
constexpr int kScratchAttempts = 998;
constexpr std::size_t kWriteBlock = std::size_t(1) << 20;
constexpr std::size_t kMaxReadBlock = std::size_t(64) << 10;
constexpr std::size_t kMinReadBlock = std::size_t(4) << 10;

// TEMP is tried before TMPDIR, and a variable that is unset or empty falls through to /tmp.
std::string scratchFolder() {
  for (const char* name : {"TEMP", "TMPDIR"}) {
    const char* v = std::getenv(name);
    if (v && *v) return v;
  }
  return "/tmp";
}

// Big-endian first eight key bytes: comparing these as integers orders keys as
// their bytes do, and for keys of at most 8 bytes decides the comparison alone.
uint64_t keyPrefix(const uint8_t* key, int width) {
  uint64_t p = 0;
  // Keys shorter than 8 bytes are padded with zero bytes on the right; e.g. width 2 with bytes
  // 0x41 0x42 gives 0x4142000000000000. All keys in one sort share a width, so the padding never
  // decides an order.
  for (int i = 0; i < 8; ++i) p = (p << 8) | (i < width ? key[i] : 0);
  return p;
}

}  // namespace

// Sorting these small items instead of whole keys keeps each swap cheap; index locates the entry
// in keys_ and records_ and also serves as the tie-break.
struct KeySorter::SortItem {
  uint64_t prefix;
  uint32_t index;
};

// The scratch file: sorted runs one after another, each entry a u32 record number
// followed by the key bytes.
class KeySorter::Scratch {
 public:
  struct Run {
    uint64_t offset;
    uint64_t count;
  };

  // Made in the scratch folder under a fresh name and removed from the folder at
  // once; the open file stays until the sorter goes.
  explicit Scratch(int width) : entrySize_(static_cast<std::size_t>(width) + 4) {
    const std::string folder = scratchFolder();
    FileSystem& files = fileSystem();
    // The counter is shared by every Scratch, so it keeps rising across sorters in one process
    // instead of restarting at 0.
    static unsigned serial = 0;
    for (int attempt = 0; attempt < kScratchAttempts && !file_; ++attempt) {
      const std::string name =
          folder + "/ntx" + std::to_string(::getpid()) + "_" + std::to_string(serial++) + ".tmp";
      if (files.exists(name)) continue;
      file_ = files.create(name);
      // The name is removed as soon as the file is open, so nothing stays behind in the folder;
      // the data lives as long as file_ stays open.
      if (file_) files.remove(name);
    }
    if (!file_) fatalError(9000, "Cannot create temp file");
  }

  std::size_t entrySize() const { return entrySize_; }
  const std::vector<Run>& runs() const { return runs_; }

  bool writeRun(const std::vector<uint32_t>& order, const std::vector<uint32_t>& records,
                const std::vector<uint8_t>& keys) {
    // Each run starts where the previous one ended, so runs lie back to back; a run's offset plus
    // count times entrySize is where the next run begins.
    Run run{end_, order.size()};
    const std::size_t w = entrySize_ - 4;
    buffer_.clear();
    // Reserves room for one full write block plus the entry that crosses its end, or for the whole
    // run if that is smaller, so the buffer is not regrown inside the loop.
    buffer_.reserve(std::min(kWriteBlock + entrySize_, order.size() * entrySize_));
    for (uint32_t idx : order) {
      uint8_t rec[4];
      storeU32(rec, records[idx]);
      buffer_.insert(buffer_.end(), rec, rec + 4);
      const uint8_t* k = keys.data() + static_cast<std::size_t>(idx) * w;
      buffer_.insert(buffer_.end(), k, k + w);
      // Flushing at 1 MiB bounds the buffer for large chunks; a failed write stops the run before
      // it is added to runs_.
      if (buffer_.size() >= kWriteBlock && !flush()) return false;
    }
    if (!flush()) return false;
    runs_.push_back(run);
    return true;
  }

  // Reads n bytes at offset; false unless all of them arrive.
  bool readAt(uint64_t offset, uint8_t* out, std::size_t n) const {
    return file_->readAt(offset, out, n) == static_cast<int64_t>(n);
  }

 private:
  // end_ advances only after a complete write; a short write leaves both end_ and the buffer
  // unchanged.
  bool flush() {
    const int64_t put = file_->writeAt(end_, buffer_.data(), buffer_.size());
    if (put != static_cast<int64_t>(buffer_.size())) return false;
    end_ += buffer_.size();
    buffer_.clear();
    return true;
  }

  std::unique_ptr<File> file_;
  std::size_t entrySize_;
  uint64_t end_ = 0;
  std::vector<Run> runs_;
  std::vector<uint8_t> buffer_;
};

// K-way merge of the spilled runs and the sorted chunk still in memory. Sources
// are numbered in input order (the memory chunk last), and among equal keys the
// lower-numbered source wins, which keeps the order in which keys were added.
class KeySorter::Merger {
 public:
  // The budget is split evenly among the sources and each share is clamped to 4..64 KiB. E.g. a
  // 256 KiB budget with 3 runs gives 4 sources of 64 KiB each, which is 4096 entries of 16 bytes
  // (12-byte keys) per refill. The memory source needs no read buffer.
  explicit Merger(KeySorter& sorter) : sorter_(sorter) {
    const Scratch& scratch = *sorter.scratch_;
    const std::size_t sources = scratch.runs().size() + 1;
    std::size_t block = sorter.budget_ / sources;
    block = std::clamp(block, kMinReadBlock, kMaxReadBlock);
    entriesPerBlock_ = std::max<std::size_t>(1, block / scratch.entrySize());
    readers_.resize(scratch.runs().size());
    for (Reader& r : readers_) r.buffer.resize(entriesPerBlock_ * scratch.entrySize());
  }

  bool ok() const { return ok_; }

  // Starts (or restarts) the merge from the first key of every source.
  void rewind() {
    // Must run before next(); finish() calls it once, and again after the counting pass of a
    // unique sort.
    const auto& runs = sorter_.scratch_->runs();
    for (std::size_t i = 0; i < readers_.size(); ++i) {
      readers_[i].nextOffset = runs[i].offset;
      readers_[i].remaining = runs[i].count;
      readers_[i].available = 0;
      readers_[i].position = 0;
    }
    sorter_.memoryCursor_ = 0;
    heap_.clear();
    // A source joins the heap only if advance() gives it a current entry, so empty sources never
    // enter it.
    for (std::size_t s = 0; s <= readers_.size(); ++s)
      if (advance(s)) heap_.push_back(s);
    std::make_heap(heap_.begin(), heap_.end(), Later{this});
    lastKey_.clear();
  }

  // The next key; among keys equal to the one before, unique sorts skip.
  bool next(uint32_t& record, const uint8_t*& key) {
    while (!heap_.empty()) {
      std::pop_heap(heap_.begin(), heap_.end(), Later{this});
      const std::size_t s = heap_.back();
      // The key is copied before advance(), because a refill overwrites the reader's buffer and a
      // cursor step moves the memory source; either would change what currentKey_ points at.
      current_.assign(currentKey_(s), currentKey_(s) + sorter_.width_);
      const uint32_t rec = currentRecord_(s);
      // Re-inserting s with its new current entry restores the heap; a source with no entries left
      // stays popped off the back.
      if (advance(s))
        std::push_heap(heap_.begin(), heap_.end(), Later{this});
      else
        heap_.pop_back();
      if (!ok_) return false;
      // Equality is tested with memcmp, so it works for ascending and descending sorts alike.
      // Equal keys arrive lowest source first, so the entry kept is the one added earliest.
      if (sorter_.unique_ && !lastKey_.empty() &&
          std::memcmp(lastKey_.data(), current_.data(), current_.size()) == 0)
        continue;
      if (sorter_.unique_) lastKey_ = current_;
      record = rec;
      // key points into current_ and stays valid only until the next call.
      key = current_.data();
      return true;
    }
    return false;
  }

 private:
  struct Reader {
    std::vector<uint8_t> buffer;
    uint64_t nextOffset = 0;
    uint64_t remaining = 0;  // entries not yet read into the buffer
    std::size_t available = 0;
    std::size_t position = 0;  // entry in the buffer that is current
  };

  // The std heap functions keep the greatest element on top, so ordering by "a is later than b"
  // puts the earliest key there. Among equal keys the higher source number counts as later, so the
  // lower-numbered source pops first.
  struct Later {
    Merger* m;
    bool operator()(std::size_t a, std::size_t b) const {
      int c = m->sorter_.compare(m->currentKey_(a), m->currentKey_(b));
      return c != 0 ? c > 0 : a > b;
    }
  };

  bool isMemory(std::size_t s) const { return s == readers_.size(); }

  // For the memory source, memoryCursor_ is one past the current entry of order_, because
  // advance() increments it before the entry is read.
  const uint8_t* currentKey_(std::size_t s) const {
    if (isMemory(s)) {
      uint32_t idx = sorter_.order_[sorter_.memoryCursor_ - 1];
      return sorter_.keys_.data() + static_cast<std::size_t>(idx) * sorter_.width_;
    }
    const Reader& r = readers_[s];
    // Skips the 4-byte record number at the start of each scratch entry.
    return r.buffer.data() + r.position * sorter_.scratch_->entrySize() + 4;
  }
  uint32_t currentRecord_(std::size_t s) const {
    if (isMemory(s)) return sorter_.records_[sorter_.order_[sorter_.memoryCursor_ - 1]];
    const Reader& r = readers_[s];
    return loadU32(r.buffer.data() + r.position * sorter_.scratch_->entrySize());
  }

  // Moves source s to its next entry; false when it has none.
  bool advance(std::size_t s) {
    if (isMemory(s)) {
      if (sorter_.memoryCursor_ >= sorter_.order_.size()) return false;
      ++sorter_.memoryCursor_;
      return true;
    }
    Reader& r = readers_[s];
    // Steps through the loaded block first; the next block, of at most entriesPerBlock_ entries,
    // is read only at its end.
    if (r.available > 0 && r.position + 1 < r.available) {
      ++r.position;
      return true;
    }
    if (r.remaining == 0) return false;
    const std::size_t entry = sorter_.scratch_->entrySize();
    const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(r.remaining, entriesPerBlock_));
    // A short read fails the whole merge through ok_, and next() then returns false.
    if (!sorter_.scratch_->readAt(r.nextOffset, r.buffer.data(), n * entry)) {
      ok_ = false;
      return false;
    }
    r.nextOffset += n * entry;
    r.remaining -= n;
    r.available = n;
    r.position = 0;
    return true;
  }

  KeySorter& sorter_;
  std::size_t entriesPerBlock_ = 1;
  std::vector<Reader> readers_;
  std::vector<std::size_t> heap_;
  std::vector<uint8_t> current_;
  std::vector<uint8_t> lastKey_;
  bool ok_ = true;
};

// A zero memoryBudget takes the runtime's index sort budget. bytesPerEntry_ estimates what one
// entry costs: its key, its record number, its slot in order_ and its SortItem during sorting.
KeySorter::KeySorter(int keyWidth, bool unique, bool descending, std::size_t memoryBudget)
    : width_(keyWidth),
      unique_(unique),
      descending_(descending),
      budget_(memoryBudget ? memoryBudget : rt().settings.indexSortBudget),
      bytesPerEntry_(static_cast<std::size_t>(keyWidth) + sizeof(uint32_t) * 2 + sizeof(SortItem)) {}

KeySorter::~KeySorter() = default;

std::size_t KeySorter::spilledRuns() const { return scratch_ ? scratch_->runs().size() : 0; }

// Descending order reverses the byte order; equal keys compare 0 either way.
int KeySorter::compare(const uint8_t* a, const uint8_t* b) const {
  int c = std::memcmp(a, b, static_cast<std::size_t>(width_));
  return descending_ ? -c : c;
}

void KeySorter::add(uint32_t record, const uint8_t* key) {
  if (failed_ || finished_) return;
  // Spills before an entry that would pass the budget, but never while nothing is held, so a
  // single entry larger than the budget is still accepted.
  if (!records_.empty() && (records_.size() + 1) * bytesPerEntry_ > budget_) spillChunk();
  try {
    keys_.insert(keys_.end(), key, key + width_);
    records_.push_back(record);
  } catch (const std::bad_alloc&) {
    // Drops any key bytes that were appended for an entry whose record number could not be stored,
    // so keys_ is again exactly records_.size() * width_ bytes.
    keys_.resize(records_.size() * static_cast<std::size_t>(width_));
    if (records_.empty()) fatalError(9000, "Not enough room for index buffer");
    // Spilling frees the chunk, and then the same entry is tried again; with nothing held there is
    // nothing to free, so that case is fatal.
    spillChunk();
    add(record, key);
  }
}

void KeySorter::sortChunk() {
  const std::size_t n = records_.size();
  std::vector<SortItem> items(n);
  for (std::size_t i = 0; i < n; ++i)
    items[i] = {keyPrefix(keys_.data() + i * width_, width_), static_cast<uint32_t>(i)};
  // The prefix fully decides keys of at most 8 bytes; longer keys compare their remaining width_ -
  // 8 bytes only when the prefixes tie.
  const bool longKeys = width_ > 8;
  auto before = [&](const SortItem& a, const SortItem& b) {
    if (a.prefix != b.prefix) return descending_ ? a.prefix > b.prefix : a.prefix < b.prefix;
    if (longKeys) {
      int c = std::memcmp(keys_.data() + std::size_t(a.index) * width_ + 8,
                          keys_.data() + std::size_t(b.index) * width_ + 8, width_ - 8);
      if (c != 0) return descending_ ? c > 0 : c < 0;
    }
    // The index is not reversed for descending sorts, so equal keys keep the order in which they
    // were added in both directions.
    return a.index < b.index;
  };
  std::sort(items.begin(), items.end(), before);
  order_.clear();
  order_.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    // After the sort, equal keys sit next to each other with the earliest added first, so
    // comparing against the last kept entry leaves one entry per key.
    if (unique_ && !order_.empty() &&
        compare(keys_.data() + std::size_t(order_.back()) * width_,
                keys_.data() + std::size_t(items[i].index) * width_) == 0)
      continue;
    order_.push_back(items[i].index);
  }
}

void KeySorter::spillChunk() {
  if (!scratch_) scratch_ = std::make_unique<Scratch>(width_);
  sortChunk();
  // A failed write sets failed_, which turns later add() calls into no-ops and makes finish()
  // return false; the chunk is dropped either way.
  if (!scratch_->writeRun(order_, records_, keys_)) failed_ = true;
  keys_.clear();
  records_.clear();
  order_.clear();
}

bool KeySorter::finish() {
  // A repeated call only reports the first call's result.
  if (finished_) return !failed_;
  finished_ = true;
  if (failed_) return false;
  sortChunk();
  memoryCursor_ = 0;
  // Without spills, the sorted chunk in order_ is the whole result, and next() serves it directly.
  if (!scratch_) {
    keyCount_ = order_.size();
    return true;
  }
  merger_ = std::make_unique<Merger>(*this);
  merger_->rewind();
  if (unique_) {
    // Duplicates across runs only show in the merge: count them with a first pass.
    uint32_t rec;
    const uint8_t* key;
    uint64_t n = 0;
    while (merger_->next(rec, key)) ++n;
    keyCount_ = n;
    merger_->rewind();
  } else {
    // Without unique, every added key is output once, so the count is the memory chunk plus each
    // run's entry count.
    keyCount_ = records_.size();
    for (const Scratch::Run& run : scratch_->runs()) keyCount_ += run.count;
  }
  // A read failure during the counting pass shows up here.
  failed_ = !merger_->ok();
  return !failed_;
}

bool KeySorter::next(uint32_t& record, const uint8_t*& key) {
  // Returns false before finish() and after any failure.
  if (!finished_ || failed_) return false;
  if (merger_) {
    bool got = merger_->next(record, key);
    if (!merger_->ok()) failed_ = true;
    return got && !failed_;
  }
  if (memoryCursor_ >= order_.size()) return false;
  // On this path memoryCursor_ is the index of the next entry to hand out.
  const uint32_t idx = order_[memoryCursor_++];
  record = records_[idx];
  key = keys_.data() + std::size_t(idx) * width_;
  return true;
}

}  // namespace talvor::ntx
