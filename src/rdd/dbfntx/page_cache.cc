/*
 * Keeps page slots over one index file, maps page offsets to slots, and tracks the short-header
 * state (root page, free list head, last page offset) that loads, allocations and frees change.
 * load finds a cached page or reads it into a slot and counts a use. release ends a use, writes a
 * changed page at once, and applies a pending root change when the new root page itself is
 * released. allocate takes the free-list head or appends a page after the last one, and freePage
 * pushes a page back onto that list. flush writes everything and forgets every slot. The first
 * read or write failure is kept until the caller takes it.
 */
#include "rdd/dbfntx/page_cache.h"

#include <algorithm>

namespace talvor::ntx {

namespace {
constexpr std::size_t kSlotGrowth = 16;

// The offset of the last page is the file size less one page, so the next appended page lands
// right after it; a file no longer than one page gives 0, and the first appended page then lands
// at kPageSize.
uint64_t lastPageOf(File& file) {
  int64_t size = file.size();
  return size > static_cast<int64_t>(kPageSize) ? static_cast<uint64_t>(size) - kPageSize : 0;
}
}  // namespace

PageCache::PageCache(File& file, const NtxHeader& header)
    : file_(file),
      header_(header),
      keyWidth_(header.keyWidth),
      maxKeys_(header.maxKeys),
      lastPage_(lastPageOf(file)) {
  slots_.reserve(capacity_);
}

bool PageCache::refreshHeader() {
  uint8_t bytes[kShortHeaderSize];
  // Called before each root load in a shared table, so that a root change or file growth made by
  // another station is seen.
  if (!readWhole(0, bytes, sizeof bytes)) return false;
  decodeShortHeader(bytes, sizeof bytes, header_);
  lastPage_ = lastPageOf(file_);
  return true;
}

bool PageCache::readWhole(uint64_t offset, uint8_t* bytes, std::size_t size) {
  const int64_t got = file_.readAt(offset, bytes, size);
  if (got == static_cast<int64_t>(size)) return true;
  // Only the first failure is kept until takeReadError().
  if (readError_ != 0) return false;
  if (got < 0)
    readError_ = file_.lastError() != 0 ? file_.lastError() : oserr::ReadFault;
  else if (const int64_t length = file_.size(); length >= 0 && uint64_t(length) >= offset + size)
    readError_ = oserr::ReadFault;
  return false;
}

bool PageCache::pageFits(Page* page) const {
  return pageLayoutFits(keyWidth_, maxKeys_) && view(page).itemsInBounds();
}

// A slot for another page, holding no page any more: a new slot while there is
// room, else the next slot not in use (taken in turn), else a new one.
PageCache::Page* PageCache::takeSlot() {
  // With the default limit equal to the starting capacity of 16, this grows nothing until
  // setSlotLimit raises the limit.
  if (slots_.size() >= capacity_ && capacity_ < slotLimit_) capacity_ += kSlotGrowth;
  Page* page = nullptr;
  if (slots_.size() < capacity_) {
    slots_.push_back(std::make_unique<Page>());
    page = slots_.back().get();
  } else {
    // Searches round-robin from hand_ and moves hand_ past the chosen slot, so reuse spreads over
    // the slots.
    for (std::size_t i = 0; i < slots_.size() && !page; ++i) {
      Page* candidate = slots_[(hand_ + i) % slots_.size()].get();
      if (!candidate->inUse()) {
        page = candidate;
        hand_ = (hand_ + i + 1) % slots_.size();
      }
    }
    // Every slot holds a page in use, so capacity grows past the limit rather than dropping a held
    // page.
    if (!page) {
      capacity_ += kSlotGrowth;
      slots_.push_back(std::make_unique<Page>());
      page = slots_.back().get();
    }
  }
  // Drops the old page's mapping, so a later load of that offset reads it again instead of finding
  // a reused slot.
  if (page->offset != kNoPage) where_.erase(page->offset);
  page->offset = kNoPage;
  page->changed = false;
  page->uses = 0;
  return page;
}

void PageCache::setSlotLimit(std::size_t limit) { slotLimit_ = std::max(limit, capacity_); }

PageCache::Page* PageCache::load(uint32_t offset) {
  if (offset == 0) {
    if (shared_ && !refreshHeader()) return nullptr;
    offset = header_.rootPage;
  }
  // Offsets below kPageSize fall in the header, and only page-aligned offsets are pages.
  if (offset < kPageSize || offset % kPageSize != 0) return nullptr;
  // A cache hit only counts another use, so the same page may be held twice.
  if (const auto found = where_.find(offset); found != where_.end()) {
    ++found->second->uses;
    return found->second;
  }
  Page* page = takeSlot();
  ++pageReads_;
  // On failure the slot keeps offset kNoPage, no mapping and zero uses, so takeSlot can reuse it.
  if (!readWhole(offset, page->data.data(), kPageSize) || !pageFits(page))
    return nullptr;
  page->offset = offset;
  page->uses = 1;
  page->position = -1;
  where_[offset] = page;
  return page;
}

void PageCache::write(uint64_t offset, const uint8_t* bytes, std::size_t size) {
  if (file_.writeAt(offset, bytes, size) != static_cast<int64_t>(size) && writeError_ == 0)
    writeError_ = file_.lastError() != 0 ? file_.lastError() : oserr::DiskFull;
  fileChanged_ = true;
}

void PageCache::writePage(Page* page) {
  write(page->offset, page->data.data(), kPageSize);
  page->changed = false;
}

void PageCache::writeShortHeader() {
  uint8_t bytes[kShortHeaderSize];
  encodeShortHeader(header_, bytes);
  write(0, bytes, sizeof bytes);
}

void PageCache::release(Page* page) {
  if (!page) return;
  // The page is written at every release while changed, even when other uses remain.
  if (page->uses > 0) --page->uses;
  if (page->changed) writePage(page);
  // The header is written only after the new root page has been written.
  if (pendingRoot_ != kNoPage && pendingRoot_ == page->offset) {
    header_.rootPage = pendingRoot_;
    pendingRoot_ = kNoPage;
    writeShortHeader();
  }
}

PageCache::Page* PageCache::allocate() {
  Page* page = nullptr;
  // Each free page links to the next one through its child 0, which freePage sets.
  if (header_.freeListHead != 0) {
    page = load(header_.freeListHead);
    // A free list that leads nowhere readable is dropped rather than followed.
    header_.freeListHead = page ? view(page).child(0) : 0;
    writeShortHeader();
  }
  if (!page) {
    // An appended page is never read, because format() below fills it.
    lastPage_ += kPageSize;
    page = takeSlot();
    page->offset = static_cast<uint32_t>(lastPage_);
    where_[page->offset] = page;
  }
  view(page).format();
  // A page from load already counts one use, while a fresh slot starts at zero.
  if (page->uses == 0) page->uses = 1;
  page->changed = true;
  page->position = -1;
  return page;
}

void PageCache::freePage(Page* page) {
  PageView v = view(page);
  v.setKeyCount(0);
  v.setChild(0, header_.freeListHead);
  header_.freeListHead = page->offset;
  page->changed = true;
  writeShortHeader();
}

void PageCache::setRootOnRelease(const Page* page) { pendingRoot_ = page->offset; }

// The second loop forgets pages still in use too, so every Page pointer becomes stale after this
// call.
void PageCache::flush() {
  for (auto& slot : slots_)
    if (slot->changed && slot->offset != kNoPage) writePage(slot.get());
  if (pendingRoot_ != kNoPage) {
    header_.rootPage = pendingRoot_;
    pendingRoot_ = kNoPage;
    writeShortHeader();
  }
  for (auto& slot : slots_) {
    slot->offset = kNoPage;
    slot->uses = 0;
    slot->changed = false;
  }
  where_.clear();
}

void PageCache::reset(uint32_t rootPage, uint32_t freeListHead, uint64_t lastPageOffset) {
  header_.rootPage = rootPage;
  header_.freeListHead = freeListHead;
  lastPage_ = lastPageOffset;
  pendingRoot_ = kNoPage;
}

}  // namespace talvor::ntx
