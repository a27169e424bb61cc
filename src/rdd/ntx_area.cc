/*
 * Keeps the NTX index orders of a table area: it creates and builds index files, opens them into
 * the area's list of orders, moves the record pointer in key order within optional top and bottom
 * scopes, seeks keys, and keeps keys in step as records change. Each order pairs an open File with
 * an OrderTree; in a shared table every tree access runs inside an IndexLock, whose end also
 * flushes the tree's page cache. A record change is bracketed by beginChange, which saves each
 * order's old key and condition, and writeBack, which removes the old key and inserts the new one.
 * Navigation works on the tree while the lock is held, and moves the table with goToKey or goToEnd
 * once the lock is gone.
 */
#include "rdd/ntx_area.h"

#include <algorithm>
#include <cstdio>

#include "rdd/area_registry.h"
#include "rdd/file_names.h"
#include "rdd/dbfntx/key_sorter.h"
#include "rdd/dbfntx/ntx_build.h"
#include "services/runtime.h"
#include "services/text.h"

namespace talvor {

namespace {

// Selects an area while an order's expressions are evaluated, so that their
// field names mean this table's fields whichever area the caller had selected.
class AreaSelection {
 public:
  // The current area is remembered and this one selected; an area number of 0 or less leaves the
  // selection alone. The destructor restores the previous selection even when evaluation throws.
  explicit AreaSelection(int area) : registry_(areas()), previous_(registry_.current()) {
    if (area > 0) registry_.select(area);
  }
  ~AreaSelection() { registry_.select(previous_); }
  AreaSelection(const AreaSelection&) = delete;
  AreaSelection& operator=(const AreaSelection&) = delete;

 private:
  AreaRegistry& registry_;
  int previous_;
};

// The seek key just beyond every key that begins with `sought`: its last byte
// below 128 raised by one, the bytes after it dropped. Empty when there is none.
std::string successorOf(std::string sought) {
  // Example: "AB" becomes "AC" and "A\xFF" becomes "B"; when every byte is 128 or more no key lies
  // beyond, and the result is empty.
  for (std::size_t i = sought.size(); i-- > 0;) {
    const auto byte = static_cast<unsigned char>(sought[i]);
    if (byte < 128) {
      sought[i] = static_cast<char>(byte + 1);
      sought.resize(i + 1);
      return sought;
    }
  }
  return {};
}

void reportLostKey(const NtxOrder& order, const std::string& key, uint32_t record) {
  // The diagnostic goes to standard output and is flushed at once, so that it is not lost in a
  // buffer.
  std::printf("Cannot find current key: %s (record %u, order %s)\n", key.c_str(), record, order.name.c_str());
  std::fflush(stdout);
}

}  // namespace

// Holds the index lock of a shared table's order for one operation and drops the
// order's page cache at its end, so that the next operation reads what other
// stations wrote. Does nothing in an exclusive table. The lock is waited for;
// when it cannot be had for another reason the failure has been raised, and the
// operation must not go on (held() is false).
class NtxArea::IndexLock {
 public:
  // Only a shared table whose order has a file locks; otherwise held() is true at once and nothing
  // is done at the end.
  IndexLock(NtxArea& area, NtxOrder& order) : order_(order), shared_(area.isShared() && order.file) {
    held_ = !shared_ || area.lockRange(*order_.file, order_.bagName, locks::kIndexLock, true);
  }
  ~IndexLock() {
    if (!shared_ || !held_) return;
    // The cache is flushed before the unlock, so that the pages reach the file before another
    // station can take the lock, and so that the next operation reads afresh.
    order_.tree->cache().flush();
    order_.file->lock({locks::kIndexLock.offset, locks::kIndexLock.length, true});
  }
  IndexLock(const IndexLock&) = delete;
  IndexLock& operator=(const IndexLock&) = delete;

  bool held() const { return held_; }

 private:
  NtxOrder& order_;
  bool shared_;
  bool held_;
};

NtxArea::NtxArea(std::string driverName) : DbtArea(std::move(driverName)) {}

NtxOrder* NtxArea::orderAt(int position) {
  // Position 0 names the controlling order; the orders themselves count from 1.
  if (position == 0) return controlling();
  if (position < 1 || position > static_cast<int>(orders_.size())) return nullptr;
  return &orders_[static_cast<std::size_t>(position - 1)];
}

// ---- key values -------------------------------------------------------------

Value NtxArea::evaluateKey(NtxOrder& order) {
  // A key that is a plain field is read straight from the record, with no evaluation and no change
  // of area.
  if (order.keyField > 0) {
    Value v;
    readField(order.keyField, v);
    return v;
  }
  AreaSelection here(areaNumber());
  // A code block given at creation wins over the compiled text; with neither, the key is NIL.
  if (order.keyBlock.isBlock()) return order.keyBlock.call();
  return order.key ? order.key->eval() : Value();
}

bool NtxArea::evaluateCondition(NtxOrder& order) {
  if (!order.condition) return true;
  AreaSelection here(areaNumber());
  const Value v = order.condition->eval();
  // A condition that does not give a logical value counts as true, so the record stays in the
  // order.
  return !v.isLogical() || v.asLogical();
}

// The key bytes of the current record, exactly key-width long (a shorter text is
// filled with blanks, a longer one cut).
bool NtxArea::keyOfRecord(NtxOrder& order, std::string& out) {
  if (!ntx::keyBytesOf(evaluateKey(order), order.shape, out)) return false;
  // Example: with width 10, "AB" becomes "AB" followed by 8 blanks.
  out.resize(static_cast<std::size_t>(order.shape.width), ' ');
  return true;
}

// ---- building and opening orders ----------------------------------------------

// A shared table's cache holds pages for one operation only; an exclusive
// table's keeps up to 16 MiB of pages per order between operations.
void NtxArea::useCache(NtxOrder& order) {
  constexpr std::size_t kExclusivePages = 16384;
  order.tree->cache().setShared(isShared());
  // Only an exclusive table gets a slot limit for keeping pages between operations.
  if (!isShared()) order.tree->cache().setSlotLimit(kExclusivePages);
}

int NtxArea::buildInto(File& file, NtxOrder& order) {
  ntx::KeySorter sorter(order.shape.width, order.unique);
  // A custom order is built empty: no record is visited.
  const uint32_t count = order.custom ? 0 : countRecords();
  std::string bytes;
  for (uint32_t r = 1; r <= count; ++r) {
    // The build moves the table's record pointer through every record; orderCreate restores it
    // afterwards.
    DbtArea::goToRecord(r);
    if (order.condition && !evaluateCondition(order)) continue;
    if (!ntx::keyBytesOf(evaluateKey(order), order.shape, bytes)) {
      // A record whose key bytes cannot be made is left out of the order, with a line printed.
      std::fputs("ntxCreateOrder\n", stdout);
      continue;
    }
    // Keys of differing widths stop the build; reportBuildFailure raises this as data width error
    // 1026.
    if (static_cast<int>(bytes.size()) != order.shape.width) return kKeyWidthVaries;
    sorter.add(r, reinterpret_cast<const uint8_t*>(bytes.data()));
  }
  ntx::NtxHeader header = ntx::NtxHeader::forNewOrder(order.shape.width, order.shape.decimals, order.keyText);
  header.unique = order.unique;
  header.condition = order.conditionText;
  header.custom = order.custom;
  if (!order.conditionText.empty()) header.signature += ntx::kSignatureCondition;
  if (lockScheme() == 2) header.signature += ntx::kSignatureLockScheme2;
  // The order name is stored in the header only when it differs from the file's base name, which
  // an open falls back to.
  if (order.name != baseName(order.bagName)) header.orderName = order.name;
  if (ntx::writeIndexTree(file, header, sorter)) return 0;
  // A failure that left no OS error is reported as DiskFull, so a nonzero result always means
  // failure.
  return file.lastError() != 0 ? file.lastError() : oserr::DiskFull;
}

// A fresh tree over the order's file as its header now stands.
bool NtxArea::resetTree(NtxOrder& order) {
  uint8_t bytes[ntx::kPageSize];
  ntx::NtxHeader header;
  const int64_t got = order.file->readAt(0, bytes, sizeof bytes);
  // Fewer bytes than the header fields, or a header that does not decode, leaves the old tree in
  // place and returns false.
  if (got < static_cast<int64_t>(ntx::kHeaderFieldsSize) || !ntx::decodeHeader(bytes, static_cast<std::size_t>(got), header))
    return false;
  order.tree = std::make_unique<ntx::OrderTree>(*order.file, header);
  useCache(order);
  // A rebuilt tree may hold other keys, so the cached key count is dropped.
  order.cachedCount.reset();
  return true;
}

bool NtxArea::orderCreate(const std::string& bag, const std::string& keyText, const Value& keyBlock, bool unique,
                          const std::string& orderName) {
  // The pending record is written first, then every open order is closed, so the new order ends up
  // as the only one, at position 1.
  if (!writeBack()) return false;
  orderListClear();
  if (keyText.size() > kMaxStoredExpression) {
    RuntimeError e = makeError(driverName(), gen::Limit, 1006, "ORDCREATE");
    e.description = "Key expression longer than 255 characters";
    raiseError(e);
    return false;
  }
  NtxOrder order;
  order.keyText = upperAscii(keyText);
  order.keyBlock = keyBlock;
  if (!keyBlock.isBlock()) {
    CompileResult compiled = compileExpression(keyText);
    if (!compiled.ok()) return false;
    order.key = std::shared_ptr<CompiledExpr>(compiled.expr.release());
  }
  // The key's type, width and decimals come from evaluating it on the current record.
  const std::optional<ntx::KeyShape> shape = ntx::keyShapeOf(evaluateKey(order));
  if (!shape) return false;
  if (shape->width == 0) {
    RuntimeError e = makeError(driverName(), gen::DataWidth, 1026);
    raiseError(e);
    return false;
  }
  order.shape = *shape;
  order.unique = unique;
  // Example: bag "cust" with default folder "data" gives "data/cust.ntx"; with no bag the data
  // file's name is used with ".ntx", and a name holding a separator keeps its own folder.
  std::string file = bag.empty() ? withoutExtension(dataFileName()) : bag;
  if (!hasExtension(file)) file += ".ntx";
  if (!bag.empty() && file.find_first_of("/\\") == std::string::npos && !rt().settings.defaultFolder.empty())
    file = rt().settings.defaultFolder + "/" + file;
  order.bagName = file;
  // Order names are cut to 10 characters.
  order.name = !orderName.empty() ? orderName.substr(0, 10) : baseName(file);
  // Saved because the build moves through every record; it is restored on either failure.
  const uint32_t recno = currentRecord();
  if (!createIndexFile(file, order)) {
    DbtArea::goToRecord(recno);
    return false;
  }
  // Opened like any index file, keeping what the creation knows beyond the header.
  const ntx::KeyShape createdShape = order.shape;
  // openOrder rebuilds the order from the header, which only records a character key, so the shape
  // found at creation is put back afterwards.
  if (!openOrder(file, order)) {
    DbtArea::goToRecord(recno);
    return false;
  }
  order.shape = createdShape;
  order.keyBlock = keyBlock;
  if (!orderName.empty()) order.name = orderName.substr(0, 10);
  orders_.push_back(std::move(order));
  // The new order becomes the controlling one, and the area is placed on its first key.
  controlling_ = 1;
  return goFirst();
}

// Creates the index file and builds the order into it. A file that cannot be
// created raises Create error (a retry creates again); a build that cannot write
// its pages raises Write error and removes the file, so that no old or half
// written index is left beside a table it does not match.
bool NtxArea::createIndexFile(const std::string& file, NtxOrder& order) {
  std::unique_ptr<File> created;
  // Only a Retry answer creates again; any other answer gives up with nothing created.
  while (!(created = fileSystem().create(file))) {
    if (raiseError(1004, file, fileSystem().lastError(), true, true).action != Answer::Retry) return false;
  }
  const int failure = buildInto(*created, order);
  // The file is closed here either way; on success openOrder opens it again.
  created->close();
  if (failure == 0) return true;
  // When the broken file cannot be removed, it is cut to length 0, so that no header is left for a
  // later open to accept.
  if (!fileSystem().remove(file)) {
    if (std::unique_ptr<File> damaged = fileSystem().open(file, fmode::ReadWrite | fmode::ShareExclusive))
      damaged->truncate(0);
  }
  reportBuildFailure(failure, file);
  return false;
}

void NtxArea::reportBuildFailure(int failure, const std::string& file) {
  if (failure == kKeyWidthVaries) {
    RuntimeError e = makeError(driverName(), gen::DataWidth, 1026);
    e.fileName = file;
    raiseError(e);
  } else {
    raiseError(1011, file, failure);
  }
}

// Opens an index file into `order` (not yet into the list): open with retry,
// header, key and condition expressions, name, tree.
bool NtxArea::openOrder(const std::string& bag, NtxOrder& order) {
  const std::string name = hasExtension(bag) ? bag : bag + ".ntx";
  // Only an exclusive read-only table opens the index for reading; a shared table opens for
  // reading and writing without denying anyone, and an exclusive table opens it exclusively.
  const int mode = (isReadOnly() && !isShared() ? fmode::Read : fmode::ReadWrite) |
                   (isShared() ? fmode::ShareDenyNone : fmode::ShareExclusive);
  std::unique_ptr<File> file = reachFile(name, {mode, gen::Open, 1003});
  if (!file) {
    // A failed open also closes every order already in the area's list.
    orderListClear();
    return false;
  }
  uint8_t bytes[ntx::kPageSize];
  ntx::NtxHeader header;
  const int64_t got = file->readAt(0, bytes, sizeof bytes);
  if (got < static_cast<int64_t>(ntx::kHeaderFieldsSize) || !ntx::decodeHeader(bytes, static_cast<std::size_t>(got), header)) {
    // A file too short for a header fails the open without an error of its own;
    // a read that fails, or stops short inside the file, is a read error.
    const int readCode = file->lastError();
    const int64_t length = file->size();
    // So an OS error keeps its own number, a failed read with no number or a short read inside a
    // longer file is ReadFault, and a file that is simply too short raises nothing.
    const int code = got < 0 ? (readCode != 0 ? readCode : oserr::ReadFault)
                     : length > got && length >= static_cast<int64_t>(ntx::kHeaderFieldsSize) ? oserr::ReadFault
                                                                                            : 0;
    file->close();
    if (code != 0) raiseError(1010, name, code);
    return false;
  }
  CompileResult compiled = compileExpression(header.keyExpression);
  if (!compiled.ok()) {
    file->close();
    return false;
  }
  order.key = std::shared_ptr<CompiledExpr>(compiled.expr.release());
  order.keyText = header.keyExpression;
  order.keyField = 0;
  // A key that is one plain field is then read directly by evaluateKey.
  if (const auto field = plainFieldName(order.keyText)) order.keyField = fieldPosition(*field);
  order.conditionText.clear();
  order.condition.reset();
  // The condition is taken only when its first byte is above 20 as a signed char, so zeroed or
  // blank header bytes are ignored; a condition that does not compile leaves the order without one
  // and raises nothing here.
  if (!header.condition.empty() && static_cast<signed char>(header.condition[0]) > 20) {
    CompileResult cond = compileExpression(header.condition);
    if (cond.ok()) {
      order.conditionText = header.condition;
      order.condition = std::shared_ptr<CompiledExpr>(cond.expr.release());
    }
  }
  // The name spelled as it is on disk, which may differ in case or separators from the name asked
  // for.
  order.bagName = file->name();
  // An opened order always has a character key shape, with width and decimals from the header.
  order.shape = ntx::KeyShape{ntx::KeyType::Character, header.keyWidth, header.keyDecimals};
  order.unique = header.unique;
  order.descending = header.descending;
  order.custom = header.custom;
  order.name = !header.orderName.empty() && static_cast<signed char>(header.orderName[0]) > 20 ? header.orderName
                                                                                                : baseName(name);
  // The file is moved into the order before the tree is made over it; the tree refers to the File
  // object, which stays put while the unique_ptr moves.
  order.file = std::move(file);
  order.tree = std::make_unique<ntx::OrderTree>(*order.file, header);
  useCache(order);
  return true;
}

bool NtxArea::orderListAdd(const std::string& bag) {
  if (!writeBack()) return false;
  if (bag.empty()) return false;
  NtxOrder order;
  if (!openOrder(bag, order)) return false;
  // Only the first order added places the area at the top; a later one leaves the position alone.
  const bool wasEmpty = orders_.empty();
  orders_.push_back(std::move(order));
  // An existing controlling order keeps its place.
  if (controlling_ == 0) controlling_ = static_cast<int>(orders_.size());
  return wasEmpty ? goFirst() : true;
}

bool NtxArea::orderListClear() {
  // Closing goes on even when the write-back fails; each order's cache is flushed and its I/O
  // errors are raised before its file closes.
  writeBack();
  for (NtxOrder& order : orders_) {
    if (order.tree) order.tree->cache().flush();
    reportIoFailure(order);
    if (order.file) order.file->close();
  }
  orders_.clear();
  controlling_ = 0;
  deferredInsert_ = false;
  return true;
}

bool NtxArea::orderListRebuild() {
  if (!writeBack()) return false;
  bool ok = true;
  for (NtxOrder& order : orders_) {
    order.tree->cache().flush();
    // Each file is emptied and built again in place; a truncate that fails gives its own error as
    // the failure.
    int failure = order.file->truncate(0) ? buildInto(*order.file, order) : order.file->lastError();
    if (failure == 0 && resetTree(order)) continue;
    ok = false;
    // A rebuild that stopped part way leaves a file without its header, which no
    // open takes for a sound index.
    if (failure != 0)
      reportBuildFailure(failure, order.bagName);
    else
      raiseError(1010, order.bagName, order.file->lastError());
  }
  return ok;
}

bool NtxArea::setFocus(int position) {
  // Position 0 is allowed and selects record order, with no controlling order.
  if (position < 0 || position > static_cast<int>(orders_.size())) return false;
  controlling_ = position;
  return true;
}

// ---- positioning helpers ------------------------------------------------------

bool NtxArea::goToEnd(NtxOrder& order) {
  // Record countRecords() + 1 is the end position; bof is cleared only when the table has records,
  // and the tree forgets its path.
  const bool ok = DbtArea::goToRecord(countRecords() + 1);
  if (countRecords() > 0) bof_ = false;
  order.orderEnd = true;
  order.tree->forget();
  return ok;
}

bool NtxArea::goToKey(NtxOrder& order) {
  const bool ok = DbtArea::goToRecord(order.tree->record());
  // The order's begin and end flags become the area's bof and eof.
  bof_ = order.orderBegin;
  eof_ = order.orderEnd;
  return ok;
}

bool NtxArea::visible(uint32_t record) {
  // Moves the table onto the record so that its deleted flag and the filter can be tested.
  DbtArea::goToRecord(record);
  return isVisible();
}

bool NtxArea::belowTop(const NtxOrder& order, const std::string& key) const {
  // True when the key sorts before the top scope.
  return order.topScope && ntx::seekCompare(*order.topScope, key, false, false) > 0;
}

bool NtxArea::aboveBottom(const NtxOrder& order, const std::string& key) const {
  return order.bottomScope && ntx::seekCompare(*order.bottomScope, key, false, false) < 0;
}

bool NtxArea::withinScopes(const NtxOrder& order, const std::string& key) const {
  return !belowTop(order, key) && !aboveBottom(order, key);
}

// Finds the current record's key again (caller holds the index lock). In an
// exclusive table the remembered path is followed on when its page still holds
// the key; otherwise the key is searched. False (with the diagnostic line) when
// the key is not in the order.
bool NtxArea::findCurrentKey(NtxOrder& order) {
  ntx::OrderTree& tree = *order.tree;
  const uint32_t recno = currentRecord();
  // The remembered path is trusted only in an exclusive table, where no other station can have
  // changed the pages.
  if (!isShared() && tree.positioned() && tree.record() == recno && tree.stillPositioned()) return true;
  std::string key;
  // A record whose key cannot be made is searched under a key of blanks.
  if (!keyOfRecord(order, key)) key.assign(static_cast<std::size_t>(order.shape.width), ' ');
  if (tree.locate(key, recno)) return true;
  reportLostKey(order, key, recno);
  return false;
}

// The bottom of the order within the bottom scope (caller holds the lock).
bool NtxArea::toBottom(NtxOrder& order) {
  if (!order.bottomScope) return order.tree->last();
  ntx::OrderTree& tree = *order.tree;
  const SeekOutcome r = seekIn(order, *order.bottomScope, true);
  // Found is already the last match of the bottom scope.
  if (r == SeekOutcome::Found) return true;
  // Greater lands on the first key past the scope, so one step back gives the last key inside it.
  if (r == SeekOutcome::Greater) return tree.previous();
  // Nothing means every key sorts before the bottom scope, so the last key is the bottom.
  return tree.last();
}

// The tree search of a seek (caller holds the lock). With `findLast`, a found key
// is replaced by the last visible key that still matches.
NtxArea::SeekOutcome NtxArea::seekIn(NtxOrder& order, const std::string& sought, bool findLast) {
  ntx::OrderTree& tree = *order.tree;
  ntx::OrderTree::RecordFilter accept;
  // Records are filtered only under SET DELETED or an active filter; otherwise the filter stays
  // empty and every record is accepted.
  if (rt().settings.deleted || hasFilter()) accept = [this](uint32_t r) { return visible(r); };
  const ntx::OrderTree::SeekResult r = tree.seek(sought, accept);
  if (r == ntx::OrderTree::SeekResult::Nothing) return SeekOutcome::Nothing;
  if (r == ntx::OrderTree::SeekResult::Greater) return SeekOutcome::Greater;
  if (findLast) {
    const std::string beyond = successorOf(sought);
    // Example: seeking "AB" with findLast seeks "AC" and steps back onto the last "AB..." key;
    // when there is no successor or no key beyond it, the order's last key is taken.
    const bool reached = !beyond.empty() && tree.seek(beyond, accept) != ntx::OrderTree::SeekResult::Nothing;
    bool on = reached ? tree.previous() : tree.last();
    while (on && accept && !accept(tree.record())) on = tree.previous();
    if (!on) tree.seek(sought, accept);  // cannot happen in a sound tree: keep the first match
  }
  return SeekOutcome::Found;
}

// A soft seek of a scope value, positioning the area; false when it ends at the end.
bool NtxArea::seekScope(NtxOrder& order, const std::string& scope, bool findLast) {
  SeekOutcome r;
  {
    IndexLock lock(*this, order);
    if (!lock.held()) return false;
    r = seekIn(order, scope, findLast);
  }
  // A seek that ends outside either scope leaves the area at the end.
  if (r == SeekOutcome::Nothing || aboveBottom(order, order.tree->key()) || belowTop(order, order.tree->key())) {
    goToEnd(order);
    return false;
  }
  order.orderBegin = order.orderEnd = false;
  return goToKey(order);
}

// ---- navigation in key order ------------------------------------------------------

bool NtxArea::goToRecord(uint32_t n) {
  // Moving the table elsewhere makes the tree forget its path, so findCurrentKey cannot follow a
  // path that belongs to another record.
  if (NtxOrder* order = controlling(); order && order->tree->positioned() && order->tree->record() != n)
    order->tree->forget();
  return DbtArea::goToRecord(n);
}

bool NtxArea::goFirst() {
  NtxOrder* order = controlling();
  if (!order) return DbtArea::goFirst();
  if (!writeBack()) return false;
  top_ = true;
  bottom_ = false;
  order->orderBegin = order->orderEnd = false;
  if (order->topScope) {
    // A top scope beyond every key leaves the area at the end, and still counts as success.
    if (!seekScope(*order, *order->topScope, false)) return true;
    return passHidden(1);
  }
  bool on;
  {
    IndexLock lock(*this, *order);
    if (!lock.held()) return false;
    on = order->tree->first();
  }
  reportIoFailure(*order);
  // An empty order leaves the area at the end with both bof and eof set.
  if (!on) {
    goToEnd(*order);
    order->orderBegin = true;
    bof_ = true;
    return true;
  }
  if (!goToKey(*order)) return false;
  return passHidden(1);
}

bool NtxArea::goLast() {
  NtxOrder* order = controlling();
  if (!order) return DbtArea::goLast();
  if (!writeBack()) return false;
  top_ = false;
  bottom_ = true;
  order->orderBegin = order->orderEnd = false;
  bool on;
  {
    IndexLock lock(*this, *order);
    if (!lock.held()) return false;
    // A bottom key before the top scope means no key lies within the scopes.
    on = toBottom(*order) && !belowTop(*order, order->tree->key());
  }
  reportIoFailure(*order);
  if (!on) {
    goToEnd(*order);
    order->orderBegin = true;
    bof_ = true;
    return true;
  }
  if (!goToKey(*order)) return false;
  return passHidden(-1);
}

bool NtxArea::stepRaw(int64_t n) {
  NtxOrder* order = controlling();
  if (!order || n == 0) return DbtArea::stepRaw(n);
  if (!writeBack()) return false;
  ntx::OrderTree& tree = *order->tree;
  order->orderBegin = order->orderEnd = false;
  if (n > 0) {
    // Stepping forward from the end leaves the area there.
    if (eof_) return true;
    bool on;
    bool intoTop = false;
    {
      IndexLock lock(*this, *order);
      if (!lock.held()) return false;
      on = findCurrentKey(*order);
      for (int64_t i = 0; i < n && on; ++i) {
        // Each step forward must stay at or before the bottom scope; stepping past it ends the
        // move at the end of the order.
        on = tree.next() && !aboveBottom(*order, tree.key());
        // A key before the top scope can only come from a start outside the scopes; the move then
        // jumps to the top scope.
        if (on && belowTop(*order, tree.key())) {
          intoTop = true;
          break;
        }
      }
    }
    reportIoFailure(*order);
    if (intoTop) {
      // Run after the lock block, because seekScope takes its own IndexLock.
      seekScope(*order, *order->topScope, false);
      return true;
    }
    return on ? goToKey(*order) : goToEnd(*order);
  }
  int64_t steps = -n;
  bool on;
  bool intoTop = false;
  bool intoBottom = false;
  {
    IndexLock lock(*this, *order);
    if (!lock.held()) return false;
    if (eof_) {
      // Stepping back from the end lands on the bottom key, which uses up one of the steps.
      on = toBottom(*order);
      --steps;
    } else {
      on = findCurrentKey(*order);
    }
    for (; on && steps > 0; --steps) {
      on = tree.previous();
      if (on && belowTop(*order, tree.key())) {
        intoTop = true;
        break;
      }
      if (on && aboveBottom(*order, tree.key())) {
        intoBottom = true;
        break;
      }
    }
  }
  reportIoFailure(*order);
  // Crossing the top scope ends on the first key in scope with bof set; crossing the bottom scope
  // from beyond it ends on the last key in scope, found with findLast.
  if (intoTop || intoBottom) {
    seekScope(*order, intoTop ? *order->topScope : *order->bottomScope, intoBottom);
    if (intoTop) {
      order->orderBegin = true;
      bof_ = true;
    }
    return true;
  }
  // Stepping back past the first key places the area on the first key with bof set.
  if (!on) {
    const bool ok = goFirst();
    order->orderBegin = true;
    bof_ = true;
    return ok;
  }
  return goToKey(*order);
}

bool NtxArea::seekKey(const Value& key, bool softSeek, bool findLast) {
  if (!writeBack()) return false;
  NtxOrder* order = controlling();
  if (!order) return WorkArea::seekKey(key, softSeek, findLast);
  found_ = false;
  // An empty text matches every key: the area goes to the top and the seek counts as found.
  if (key.isText() && key.asText().empty()) {
    goFirst();
    found_ = true;
    return true;
  }
  std::string sought;
  // A value of a kind no key is made of finds nothing.
  if (!ntx::soughtKeyOf(key, order->shape, sought) || belowTop(*order, sought) || aboveBottom(*order, sought)) {
    goToEnd(*order);
    return true;
  }
  order->orderBegin = order->orderEnd = false;
  SeekOutcome r;
  {
    IndexLock lock(*this, *order);
    if (!lock.held()) return false;
    r = seekIn(*order, sought, findLast);
  }
  reportIoFailure(*order);
  if (r == SeekOutcome::Found) {
    goToKey(*order);
    found_ = true;
    return true;
  }
  // A soft seek stops on the next greater key, unless that key is already past the bottom scope.
  if (softSeek && r == SeekOutcome::Greater) {
    if (aboveBottom(*order, order->tree->key())) return goToEnd(*order);
    return goToKey(*order);
  }
  return goToEnd(*order);
}

// ---- key maintenance ----------------------------------------------------------------

bool NtxArea::beginChange() {
  if (!DbtArea::beginChange()) return false;
  // While an insert is pending, the saved keys are left alone; the pending insert adds keys
  // without removing any.
  if (deferredInsert_) return true;
  for (NtxOrder& order : orders_) {
    // A key that cannot be made is saved as empty.
    if (!keyOfRecord(order, order.savedKey)) order.savedKey.clear();
    order.savedCondition = evaluateCondition(order);
  }
  return true;
}

bool NtxArea::writeBack() {
  // Taken before the base write-back, whose outcome they describe.
  const bool wasHot = isHot();
  const bool wasAppended = appended_;
  if (!DbtArea::writeBack()) return false;
  if (orders_.empty() || (!wasHot && !deferredInsert_)) return true;
  // For a record just appended to a shared table, the flag also makes the next write-back go on
  // even when the record is not hot, and makes it an insert.
  if (wasAppended && isShared() && !deferredInsert_) {
    // The keys go in at the next write-back, once the fields are filled.
    deferredInsert_ = true;
    return true;
  }
  std::string key;
  for (NtxOrder& order : orders_) {
    // An order whose key cannot be made is left untouched.
    if (!keyOfRecord(order, key)) continue;
    updateOrder(order, key, evaluateCondition(order), wasAppended);
  }
  deferredInsert_ = false;
  return true;
}

void NtxArea::updateOrder(NtxOrder& order, const std::string& newKey, bool newCondition, bool appended) {
  const bool insertOnly = appended || deferredInsert_;
  // An unchanged key and condition need no tree access and no lock.
  if (!insertOnly && newKey == order.savedKey && newCondition == order.savedCondition) return;
  {
    IndexLock lock(*this, order);
    if (!lock.held()) return;
    changeKey(order, newKey, newCondition, insertOnly);
  }
  reportIoFailure(order);
}

void NtxArea::changeKey(NtxOrder& order, const std::string& newKey, bool newCondition, bool insertOnly) {
  const uint32_t recno = currentRecord();
  // A cached count is kept current only in an exclusive table; a shared table counts afresh on
  // every request.
  const bool counting = !isShared() && order.cachedCount.has_value();
  // The old key is removed only when the record was in the order; when it cannot be found, a
  // diagnostic is printed and nothing is inserted, so savedKey stays the old key.
  if (!insertOnly && order.savedCondition) {
    if (!order.tree->remove(order.savedKey, recno)) {
      reportLostKey(order, order.savedKey, recno);
      return;
    }
    if (counting && withinScopes(order, order.savedKey)) --*order.cachedCount;
  }
  if (newCondition) {
    order.tree->insert(newKey, recno);
    if (counting && withinScopes(order, newKey)) ++*order.cachedCount;
  }
  order.savedKey = newKey;
  order.savedCondition = newCondition;
}

void NtxArea::reportIoFailure(NtxOrder& order) {
  if (!order.tree) return;
  // Both errors are taken from the cache and raised separately: 1010 for a read and 1011 for a
  // write.
  const int readError = order.tree->cache().takeReadError();
  const int writeError = order.tree->cache().takeWriteError();
  if (readError) raiseError(1010, order.bagName, readError);
  if (writeError) raiseError(1011, order.bagName, writeError);
}

// ---- whole-table operations -----------------------------------------------------------

bool NtxArea::flushArea() {
  if (!DbtArea::flushArea()) return false;
  // Orders are committed to disk only under the hard-commit setting, and only those whose cache
  // reports a change.
  if (!rt().settings.hardCommit) return true;
  for (NtxOrder& order : orders_) {
    if (!order.tree->cache().fileChanged()) continue;
    if (!order.file->commit()) raiseError(1011, order.bagName, order.file->lastError());
    order.tree->cache().clearFileChanged();
  }
  return true;
}

bool NtxArea::closeTable() {
  if (!writeBack()) return false;
  orderListClear();
  return DbtArea::closeTable();
}

bool NtxArea::packTable() {
  if (!DbtArea::packTable()) return false;
  // Every order is built again from the packed records.
  orderListRebuild();
  return goFirst();
}

bool NtxArea::zapTable() {
  if (!DbtArea::zapTable()) return false;
  for (NtxOrder& order : orders_) {
    // Each tree is emptied, and with it the cached count.
    order.tree->zap();
    order.cachedCount.reset();
  }
  return goFirst();
}

// ---- order information ------------------------------------------------------------------

bool NtxArea::orderInfo(OrderInfoItem item, int position, Value& out, const Value* newValue) {
  NtxOrder* order = orderAt(position);
  switch (item) {
    case OrderInfoItem::Expression:
      out = Value::text(order ? order->keyText : "");
      return true;
    case OrderInfoItem::Condition:
      out = Value::text(order ? order->conditionText : "");
      return true;
    case OrderInfoItem::Name:
      out = Value::text(order ? order->name : "");
      return true;
    case OrderInfoItem::Position:
      // The position comes from the order's address in orders_, counted from 1; with no order it
      // is 0.
      out = Value::integer(order ? static_cast<int64_t>(order - orders_.data()) + 1 : 0);
      return true;
    case OrderInfoItem::BagName:
      out = Value::text(order ? order->bagName : "");
      return true;
    case OrderInfoItem::BagExtension:
      out = Value::text(".ntx");
      return true;
    case OrderInfoItem::Count:
      out = Value::integer(static_cast<int64_t>(orders_.size()));
      return true;
    case OrderInfoItem::KeyCount: {
      if (!writeBack()) return false;
      if (!order) {
        out = Value::integer(static_cast<int64_t>(countRecords()));
        return true;
      }
      // The count respects the scopes. A shared table counts on every call and never caches the
      // result.
      if (!order->cachedCount) {
        IndexLock lock(*this, *order);
        if (!lock.held()) return false;
        const uint64_t n = order->tree->countKeys([&](const uint8_t* k) {
          return withinScopes(*order, std::string(reinterpret_cast<const char*>(k), static_cast<std::size_t>(order->shape.width)));
        });
        if (isShared()) {
          out = Value::integer(static_cast<int64_t>(n));
          return true;
        }
        order->cachedCount = n;
      }
      out = Value::integer(static_cast<int64_t>(*order->cachedCount));
      return true;
    }
    case OrderInfoItem::KeyPosition: {
      if (!writeBack()) return false;
      const uint32_t recno = currentRecord();
      if (!order) {
        out = Value::integer(static_cast<int64_t>(recno));
        return true;
      }
      int64_t at = 0;
      if (!eof_) {
        IndexLock lock(*this, *order);
        if (!lock.held()) return false;
        // Walks every key from the first, without regard to scopes, and counts until the current
        // record; at the end of the file or when the record is not found, it reports 0.
        int64_t i = 1;
        for (bool on = order->tree->first(); on; on = order->tree->next(), ++i) {
          if (order->tree->record() == recno) {
            at = i;
            break;
          }
        }
      }
      out = Value::integer(at);
      return true;
    }
    case OrderInfoItem::Unique:
      out = Value::logical(order && order->unique);
      return true;
    case OrderInfoItem::Descending:
      out = Value::logical(order && order->descending);
      return true;
    case OrderInfoItem::HasCondition:
      out = Value::logical(order && order->condition);
      return true;
    case OrderInfoItem::Custom:
      out = Value::logical(order && order->custom);
      return true;
    case OrderInfoItem::TopScope:
    case OrderInfoItem::BottomScope: {
      std::optional<std::string>* scope = nullptr;
      if (order) scope = item == OrderInfoItem::TopScope ? &order->topScope : &order->bottomScope;
      // The old scope is returned before any new value is set.
      out = scope && *scope ? Value::text(**scope) : Value();
      if (!newValue) return true;
      // Setting a scope needs an order; with none the call fails.
      if (!scope) return false;
      if (newValue->isNil()) {
        scope->reset();
      } else {
        std::string bytes;
        // A value that cannot be made into a key leaves the scope unchanged and fails.
        if (!ntx::soughtKeyOf(*newValue, order->shape, bytes)) return false;
        *scope = bytes;
      }
      // A changed scope changes which keys count, so the cached count is dropped.
      order->cachedCount.reset();
      return true;
    }
  }
  // An item not handled above fails.
  return false;
}

}  // namespace talvor
