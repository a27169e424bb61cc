/*
 * Implements a work area over a DBF data file. It finds and opens the file, checks the header and
 * field descriptors, and keeps the current record in a buffer that is read through a record store
 * and written back only after a change. Moving, appending, releasing locks and closing call
 * writeBack first, so a pending edit reaches the file before the position or the locks change. In
 * shared mode the record count is taken again from the file size before it is relied on, and
 * header writes and appends take a header lock. In exclusive mode the store buffers writes, and a
 * flush rewrites the end mark and the header. Errors go through raiseError, and an answer of Retry
 * repeats the step that failed.
 */
#include "rdd/dbf_area.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "rdd/area_registry.h"
#include "rdd/file_names.h"
#include "services/conversions.h"
#include "services/dates.h"
#include "services/runtime.h"

namespace talvor {

namespace {

// A table name looked for in the default folder and then along the search path.
std::string findTableFile(const std::string& name) {
  // A name that has a folder is used as given. Otherwise the default folder is tried first, then
  // each entry of the path setting, split on ';' or ','.
  if (hasFolder(name)) return name;
  const Settings& s = rt().settings;
  std::vector<std::string> folders;
  if (!s.defaultFolder.empty()) folders.push_back(s.defaultFolder);
  std::string path = s.path;
  // Empty segments are skipped, so "a;;b" yields the folders a and b; the loop ends after the last
  // segment.
  for (std::size_t start = 0; start <= path.size();) {
    const std::size_t end = path.find_first_of(";,", start);
    const std::string folder = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!folder.empty()) folders.push_back(folder);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  for (std::string folder : folders) {
    // A slash is added when the folder lacks a trailing separator, so "data" and "data/" both try
    // "data/" followed by the name.
    if (folder.back() != '/' && folder.back() != '\\') folder += '/';
    if (fileSystem().exists(folder + name)) return folder + name;
  }
  // When no folder holds the file, the name is returned unchanged for the open to try.
  return name;
}

// A number in full for a report, however wide: whole numbers as digits, others
// with their decimals.
std::string plainNumberText(const Number& n) {
  if (!n.isDouble) return std::to_string(n.whole);
  char text[400];
  // Decimals outside 1..19 print none; 400 bytes hold the widest double in fixed notation plus 19
  // decimals.
  std::snprintf(text, sizeof text, "%.*f", n.decimals > 0 && n.decimals < 20 ? n.decimals : 0, n.real);
  return text;
}

}  // namespace

DbfArea::DbfArea(std::string driverName) : WorkArea(std::move(driverName)) {}

// Only closes the file; pending edits, locks and the header are handled by closeTable, not here.
DbfArea::~DbfArea() {
  if (data_) {
    data_->close();
    data_.reset();
  }
}

// ---- files -------------------------------------------------------------------

std::unique_ptr<File> DbfArea::reachFile(const std::string& name, const FileAccess& access) {
  // Repeats until the file opens, the OS reports no error code (null is then returned without
  // raising), or the handler answers something other than Retry.
  for (;;) {
    std::unique_ptr<File> f =
        access.mode == FileAccess::kCreate ? fileSystem().create(name) : fileSystem().open(name, access.mode);
    if (f) return f;
    int os = fileSystem().lastError();
    if (os == 0) return nullptr;
    if (os == 13) os = oserr::SharingViolation;
    RuntimeError e = makeError(driverName(), access.genCode, access.subCode);
    e.fileName = name;
    e.osCode = os;
    e.canRetry = true;
    e.canDefault = access.canDefault;
    if (raiseError(e).action != Answer::Retry) return nullptr;
  }
}

bool DbfArea::openTable(const OpenRequest& request) {
  AreaRegistry& registry = areas();
  // The alias is bound before the file is touched, so each later failure must unbind it: directly
  // when the open fails, or through closeTable.
  if (!registry.bindAlias(request.alias, areaNumber())) {
    RuntimeError e = makeError(driverName(), gen::DupAlias, 1011, request.alias);
    raiseError(e);
    return false;
  }
  setAlias(AreaRegistry::normalizeAlias(request.alias));
  // A lock scheme setting of 0 means scheme 1.
  lockScheme_ = rt().settings.lockScheme == 0 ? 1 : rt().settings.lockScheme;
  // A sharing override of 2 makes the table exclusive even when shared use was requested.
  shared_ = request.shared && rt().settings.sharingOverride != 2;
  readOnly_ = request.readOnly;
  const int mode = (readOnly_ ? fmode::Read : fmode::ReadWrite) | (shared_ ? fmode::ShareDenyNone : fmode::ShareExclusive);
  const std::string name = findTableFile(request.fileName);
  data_ = reachFile(name, {mode, gen::Open, 1001});
  if (!data_) {
    registry.unbindAlias(alias());
    setAlias("");
    return false;
  }
  dataName_ = data_->name();
  if (!readHeader()) {
    closeTable();
    return false;
  }
  if (hasMemo_) {
    memoName_ = withoutExtension(dataName_) + ".dbt";
    if (!openMemoFile()) {
      closeTable();
      return false;
    }
  }
  buffer_.assign(recordLength_, ' ');
  // The last argument turns on store buffering only in exclusive mode; the Shared item of
  // tableInfo toggles it the same way.
  store_.attach(data_.get(), header_.headerLength, recordLength_, !shared_);
  recountFromFile();
  ++serial_;
  // The open ends on the first record, and the result of that move is the result of the open.
  return goFirst();
}

// Each "Corruption detected" says in its detail which part of the header made
// the table unreadable.
bool DbfArea::readHeader() {
  // Returns true only when the handler answers Retry, so the caller reads again; any other answer
  // ends the open.
  auto corruption = [this](std::string detail, bool retryable) {
    RuntimeError e = makeEngineError(driverName(), 1012, dataName_);
    e.canRetry = e.canDefault = retryable;
    e.detail = dataName_ + ": " + std::move(detail);
    return raiseError(e).action == Answer::Retry;
  };
  // A read that fails (not one that comes up short) is a read error with its OS code.
  auto readFailed = [this] { return raiseError(1010, dataName_, data_->lastError(), true, true).action == Answer::Retry; };
  uint8_t bytes[dbf::kHeaderSize];
  for (;;) {
    const int64_t got = data_->readAt(0, bytes, sizeof bytes);
    // Only a complete header whose first byte is an accepted version passes.
    if (got == static_cast<int64_t>(sizeof bytes) && dbf::acceptedVersion(bytes[0])) break;
    // A negative count is a failed read. A short read or a wrong version byte is reported as
    // corruption.
    if (got < 0) {
      if (!readFailed()) return false;
      continue;
    }
    char version[8];
    // When nothing was read, the version shown is 0x00.
    std::snprintf(version, sizeof version, "0x%02X", got > 0 ? bytes[0] : 0);
    const std::string why = got < static_cast<int64_t>(sizeof bytes)
                                ? "the file has " + std::to_string(got < 0 ? 0 : got) + " bytes, less than the 32 of a header"
                                : std::string("version byte (offset 0) is ") + version +
                                      ", not 0x03, 0x30, 0x83 or 0xF5";
    if (!corruption(why, true)) return false;
  }
  header_ = dbf::decodeHeader(bytes);
  hasMemo_ = dbf::headerHasMemo(header_);
  // The bytes between the fixed header and the header length hold the field descriptors. A header
  // length below kHeaderSize gives none here and is refused further down.
  const std::size_t descriptorBytes =
      header_.headerLength > dbf::kHeaderSize ? header_.headerLength - dbf::kHeaderSize : 0;
  const int64_t fileSize = data_->size();
  std::vector<uint8_t> area;
  for (;;) {
    // The file must be long enough for the whole header area. Otherwise, as with a short read, the
    // problem is reported as retryable corruption.
    if (fileSize >= 0 && static_cast<uint64_t>(fileSize) >= dbf::kHeaderSize + descriptorBytes) {
      // The read is rounded down to whole descriptors, so any trailing remainder is left out.
      area.resize(descriptorBytes / dbf::kDescriptorSize * dbf::kDescriptorSize);
      const int64_t got = data_->readAt(dbf::kHeaderSize, area.data(), area.size());
      if (got == static_cast<int64_t>(area.size())) break;
      if (got < 0) {
        if (!readFailed()) return false;
        continue;
      }
    }
    if (!corruption("header length (offset 8) is " + std::to_string(header_.headerLength) + " but the file has " +
                        std::to_string(fileSize < 0 ? 0 : fileSize) + " bytes",
                    true))
      return false;
  }
  std::string problem;
  blank_.clear();
  // Descriptor problems are raised as not retryable, and the open fails whatever the answer.
  if (!dbf::decodeDescriptors(area.data(), area.size(), header_.version, fields_, problem)) {
    corruption(problem + " (header length " + std::to_string(header_.headerLength) + ")", false);
    return false;
  }
  // A memo field sets hasMemo_ even when the header did not.
  for (const auto& f : fields_)
    if (f.kind == dbf::FieldKind::Memo) hasMemo_ = true;
  const uint64_t length = dbf::layoutFields(fields_);
  // The record length must fit 16 bits because it is later written into header_.recordLength as
  // uint16_t.
  if (length > 65535 || header_.headerLength < dbf::kHeaderSize) {
    corruption(length > 65535 ? "the fields add up to a record of " + std::to_string(length) + " bytes (at most 65535)"
                              : "header length (offset 8) is " + std::to_string(header_.headerLength) +
                                    ", less than 32",
               false);
    return false;
  }
  recordLength_ = static_cast<uint32_t>(length);
  return true;
}

bool DbfArea::recountFromFile() {
  if (!data_) return false;
  // Buffered records are flushed first so the file size includes them.
  store_.flush();
  const int64_t size = data_->size();
  if (size < 0) return false;
  // Only whole records after the header are counted: a header of 66, records of 10 and a size of
  // 97 give 3, and the last byte is ignored.
  const uint64_t body = static_cast<uint64_t>(size) > header_.headerLength ? size - header_.headerLength : 0;
  recordCount_ = recordLength_ ? static_cast<uint32_t>(body / recordLength_) : 0;
  return true;
}

bool DbfArea::writeHeaderBytes() {
  // In exclusive mode the store is flushed, then the end mark goes right after the last counted
  // record and the file is cut just past it.
  if (!shared_) {
    if (!store_.flush()) {
      failWrite(store_.lastError());
      return false;
    }
    const uint64_t end = header_.headerLength + uint64_t(recordCount_) * recordLength_;
    const uint8_t mark = dbf::kEofMark;
    if (data_->writeAt(end, &mark, 1) != 1 || !data_->truncate(end + 1)) {
      failWrite(data_->lastError());
      return false;
    }
    // Read-ahead is dropped because the file was cut underneath it.
    store_.dropReadAhead();
  }
  if (!writeHeaderCounting(recordCount_)) {
    raiseError(1011, dataName_, data_->lastError());
    return false;
  }
  headerDirty_ = false;
  return true;
}

bool DbfArea::writeHeaderCounting(uint32_t count) {
  // Every header write stamps today's date.
  dbf::today(header_.year, header_.month, header_.day);
  header_.recordCount = count;
  header_.recordLength = static_cast<uint16_t>(recordLength_);
  uint8_t bytes[dbf::kHeaderSize];
  dbf::encodeHeader(header_, bytes);
  if (data_->writeAt(0, bytes, sizeof bytes) != static_cast<int64_t>(sizeof bytes)) return false;
  dataWritten_ = true;
  return true;
}

void DbfArea::failWrite(int osCode) {
  // In exclusive mode the header is first made to match the records that actually reached the
  // disk.
  if (!shared_) describeRecordsOnDisk();
  raiseError(1011, dataName_, osCode != 0 ? osCode : oserr::DiskFull);  // a short write without a reason
}

void DbfArea::describeRecordsOnDisk() {
  store_.dropReadAhead();
  const int64_t size = data_->size();
  if (size < 0 || static_cast<uint64_t>(size) < header_.headerLength) return;
  // Counts whole records on disk, capped at the in-memory count: a header of 66, records of 10, a
  // size of 97 and a count of 5 give 3.
  const uint64_t onDisk = (static_cast<uint64_t>(size) - header_.headerLength) / recordLength_;
  const uint32_t whole = static_cast<uint32_t>(std::min<uint64_t>(onDisk, recordCount_));
  const uint64_t end = header_.headerLength + uint64_t(whole) * recordLength_;
  if (!data_->truncate(end)) return;
  const uint8_t mark = dbf::kEofMark;
  data_->writeAt(end, &mark, 1);  // may not fit on a full disk; the count stands without it
  // The header is written with the trimmed count, so a later open sees only complete records.
  writeHeaderCounting(whole);
}

bool DbfArea::flushData() {
  // A dirty header goes through writeHeader, which in exclusive mode also flushes the store.
  if (headerDirty_) return writeHeader();
  if (store_.flush()) return true;
  failWrite(store_.lastError());
  return false;
}

bool DbfArea::writeHeader() {
  if (!data_) return false;
  if (!shared_) return writeHeaderBytes();
  // Takes the header lock only when it is not already held, as it is during an append, and
  // releases only a lock it took.
  const bool took = !headerLocked_;
  if (took && !lockRegion(LockAction::HeaderLock, 0)) return false;
  // In shared mode the count comes from the file size under the lock, so records appended by
  // others stay in the header count.
  recountFromFile();
  const bool ok = writeHeaderBytes();
  if (took) lockRegion(LockAction::HeaderUnlock, 0);
  return ok;
}

bool DbfArea::createTable(const std::string& fileName, const std::vector<dbf::FieldDef>& fields) {
  fields_ = fields;
  blank_.clear();
  const uint64_t length = dbf::layoutFields(fields_);
  // The header is the fixed part, one descriptor per field, and 2 more bytes.
  const uint64_t headerLength = dbf::kHeaderSize + dbf::kDescriptorSize * fields_.size() + 2;
  if (length > 65535 || headerLength > 65535) {
    RuntimeError e = makeError(driverName(), gen::Create, 1004);
    e.fileName = fileName;
    e.description = std::string(genericText(gen::Create)) + " (record or header longer than 65535 bytes)";
    raiseError(e);
    return false;
  }
  hasMemo_ = false;
  for (const auto& f : fields_)
    if (f.kind == dbf::FieldKind::Memo) hasMemo_ = true;
  std::string name = fileName;
  // A name without a folder is created in the default folder when one is set.
  if (!hasFolder(name) && !rt().settings.defaultFolder.empty()) name = rt().settings.defaultFolder + "/" + name;
  data_ = reachFile(name, {FileAccess::kCreate, gen::Create, 1004});
  if (!data_) return false;
  dataName_ = name;
  header_ = dbf::Header{};
  header_.version = dbf::kVersionPlain;
  header_.headerLength = static_cast<uint16_t>(headerLength);
  header_.recordLength = static_cast<uint16_t>(length);
  recordLength_ = static_cast<uint32_t>(length);
  recordCount_ = 0;
  if (hasMemo_) {
    header_.version = dbf::kVersionMemo;
    memoName_ = withoutExtension(name) + ".dbt";
  }
  dbf::today(header_.year, header_.month, header_.day);
  const std::vector<uint8_t> image = dbf::newTableImage(header_, fields_);
  // The initial image is written in one call, and a short write raises a write error.
  if (data_->writeAt(0, image.data(), image.size()) != static_cast<int64_t>(image.size())) {
    raiseError(1011, name, data_->lastError());
    return false;
  }
  dataWritten_ = true;
  if (hasMemo_ && !createMemoFile()) return false;
  return true;
}

bool DbfArea::closeMemoFile() {
  if (memo_) memo_->close();
  memo_.reset();
  return true;
}

// A commit that the operating system refuses means the written bytes may not
// be on disk: it raises "Write error" with the file's name and OS code rather
// than passing for a success.
bool DbfArea::commitMemoFile() {
  if (memo_ && memoWritten_ && rt().settings.hardCommit && !memo_->commit())
    raiseError(1011, memoName_, memo_->lastError());
  memoWritten_ = false;
  return true;
}

bool DbfArea::commitFiles() {
  // Commits only when hard commit is on and something was written since the last commit; the flag
  // is cleared either way.
  if (rt().settings.hardCommit && dataWritten_ && !data_->commit()) raiseError(1011, dataName_, data_->lastError());
  dataWritten_ = false;
  return commitMemoFile();
}

bool DbfArea::flushArea() {
  if (!data_) return true;
  // Returns the result of writeBack; failures of the header flush and the commit are raised but do
  // not change the result.
  const bool ok = writeBack();
  flushData();
  commitFiles();
  return ok;
}

bool DbfArea::closeTable() {
  // The filter is cleared and the alias unbound before any file step, so the name is free even if
  // a later step raises.
  setFilter(Value());
  if (!alias().empty()) {
    areas().unbindAlias(alias());
    setAlias("");
  }
  if (data_) {
    // Order: write the pending record, release locks (which may write back again), flush the
    // header, commit, and only then detach the store and close the file.
    writeBack();
    releaseLocks(0);
    flushData();
    commitFiles();
    store_.detach();
    data_->close();
    data_.reset();
  }
  closeMemoFile();
  buffer_.clear();
  fields_.clear();
  blank_.clear();
  lockList_.clear();
  fileLocked_ = headerLocked_ = false;
  recordChanged_ = appended_ = false;
  return true;
}

bool DbfArea::createMemoFile() { return false; }
bool DbfArea::openMemoFile() { return false; }

bool DbfArea::tableInfo(TableInfoItem item, Value& out, const Value* newValue) {
  switch (item) {
    case TableInfoItem::TableExtension: out = Value::text(".dbf"); return true;
    case TableInfoItem::MemoExtension: out = Value::text(""); return true;
    case TableInfoItem::HeaderLength: out = Value::integer(header_.headerLength); return true;
    case TableInfoItem::RecordLength: out = Value::integer(recordLength_); return true;
    case TableInfoItem::LastUpdate:
      // The year in the header is stored as years since 1900.
      out = Value::date(dayFromYmd(header_.year + 1900, header_.month, header_.day));
      return true;
    case TableInfoItem::LockList: {
      ValueArray list;
      for (uint32_t r : lockList_) list.push_back(Value::integer(r));
      out = Value::array(std::move(list));
      return true;
    }
    case TableInfoItem::FullName: out = Value::text(dataName_); return true;
    case TableInfoItem::FileLocked: out = Value::logical(fileLocked_); return true;
    // Reports 1 or 0 for whether a file is open, not an OS handle.
    case TableInfoItem::DataHandle: out = Value::integer(data_ ? 1 : 0); return true;
    case TableInfoItem::MemoHandle: out = Value::integer(memo_ ? 1 : 0); return true;
    case TableInfoItem::MemoBlockSize: out = Value::integer(512); return true;
    case TableInfoItem::Shared:
      out = Value::logical(shared_);
      // out holds the old value. A logical new value switches sharing and store buffering
      // together.
      if (newValue && newValue->isLogical()) {
        shared_ = newValue->asLogical();
        store_.setBuffered(!shared_);
      }
      return true;
    case TableInfoItem::ReadOnly: out = Value::logical(readOnly_); return true;
    case TableInfoItem::LockScheme:
      out = Value::integer(lockScheme_);
      if (newValue && newValue->isNumber()) {
        const int s = static_cast<int>(newValue->asDouble());
        // Schemes outside 1..3 are ignored.
        if (s >= 1 && s <= 3) lockScheme_ = s;
      }
      return true;
    case TableInfoItem::DiscardChanges:
      // An appended record is reset to blank but stays pending. An edited record stops being
      // pending and is read again on next access.
      if (recordChanged_) {
        if (appended_) {
          makeBlankBuffer();
        } else {
          bufferValid_ = false;
          recordChanged_ = false;
        }
      }
      out = Value::logical(true);
      return true;
  }
  return false;
}

// ---- records ------------------------------------------------------------------

void DbfArea::makeBlankBuffer() {
  // The blank template is rebuilt only when its size does not match the record length, for example
  // after close or create cleared it.
  if (blank_.size() != recordLength_) {
    blank_.assign(recordLength_, ' ');
    dbf::blankRecord(fields_, blank_.data(), recordLength_);
  }
  buffer_ = blank_;
}

const uint8_t* DbfArea::recordBuffer() {
  loadRecord();
  return buffer_.data();
}

bool DbfArea::loadRecord() {
  if (bufferValid_) return true;
  if (eof_) {
    bufferValid_ = true;
    return true;
  }
  // In shared mode another user may have appended, so a position past the known count first takes
  // the count again.
  if (recno_ > recordCount_ && shared_) recountFromFile();
  // Record 0, or a record past the end, loads the blank record and sets eof_.
  if (recno_ > recordCount_ || recno_ == 0) {
    makeBlankBuffer();
    bufferValid_ = true;
    eof_ = true;
    return true;
  }
  if (!store_.read(recno_, buffer_.data())) {
    raiseError(1010, dataName_, store_.lastError());
    return false;
  }
  bufferValid_ = true;
  positioned_ = true;
  // The deletion flag is the first byte of the record.
  deleted_ = buffer_[0] == '*';
  return true;
}

bool DbfArea::writeRecord() {
  if (!store_.write(recno_, buffer_.data())) {
    failWrite(store_.lastError());
    return false;
  }
  dataWritten_ = true;
  return true;
}

bool DbfArea::goToRecord(uint32_t n) {
  // Pending edits are written before moving, and a failed write leaves the position unchanged.
  if (!writeBack()) return false;
  if (n > recordCount_ && shared_) recountFromFile();
  if (n >= 1 && n <= recordCount_) {
    recno_ = n;
    bufferValid_ = false;
    bof_ = eof_ = false;
    positioned_ = true;
  } else {
    // Out-of-range targets, including 0, go to the phantom record count+1, with a blank buffer and
    // both BOF and EOF set.
    recno_ = recordCount_ + 1;
    makeBlankBuffer();
    bufferValid_ = true;
    bof_ = eof_ = true;
    deleted_ = false;
    positioned_ = false;
  }
  found_ = false;
  return true;
}

bool DbfArea::goFirst() {
  top_ = true;
  bottom_ = false;
  if (!goToRecord(1)) return false;
  return passHidden(1);
}

bool DbfArea::goLast() {
  if (!writeBack()) return false;
  // The count is taken again first so the last record includes appends by others.
  if (shared_) recountFromFile();
  top_ = false;
  bottom_ = true;
  if (!goToRecord(recordCount_)) return false;
  return passHidden(-1);
}

bool DbfArea::stepRaw(int64_t n) {
  if (n == 0) {
    // A step of 0 reloads the current record but keeps the BOF and EOF flags it had.
    const bool b = bof_, e = eof_;
    const bool ok = goToRecord(recno_);
    bof_ = b;
    eof_ = e;
    return ok;
  }
  const int64_t target = static_cast<int64_t>(recno_) + n;
  // Negative targets become 0: skipping -5 from record 2 gives -3, then 0, which goes to the
  // phantom record with BOF and EOF set.
  return goToRecord(target < 0 ? 0 : static_cast<uint32_t>(std::min<int64_t>(target, UINT32_MAX)));
}

bool DbfArea::appendBlank(bool unlockOthers) {
  if (readOnly_) {
    raiseError(1025, dataName_);
    return false;
  }
  if (!writeBack()) return false;
  if (shared_) {
    // The append lock serializes appenders, and the count is taken again under it so the new
    // number follows every other user's records.
    if (!lockRegion(LockAction::AppendLock, 0)) return false;
    recountFromFile();
    const uint32_t n = recordCount_ + 1;
    // The new record must be locked: it is covered by the file lock or the lock list, or it is
    // locked now.
    bool locked = fileLocked_ || std::find(lockList_.begin(), lockList_.end(), n) != lockList_.end();
    if (!locked) {
      if (unlockOthers) releaseAll();
      if (lockRegion(LockAction::RecordLock, n)) {
        lockList_.push_back(n);
        locked = true;
      }
    }
    if (!locked) {
      // On failure the append lock is released and a defaultable error is raised.
      lockRegion(LockAction::AppendUnlock, 0);
      RuntimeError e = makeError(driverName(), gen::AppendLock, 1024);
      e.fileName = dataName_;
      e.canDefault = true;
      raiseError(e);
      return false;
    }
  }
  makeBlankBuffer();
  bufferValid_ = positioned_ = appended_ = recordChanged_ = headerDirty_ = true;
  ++recordCount_;
  recno_ = recordCount_;
  found_ = eof_ = bof_ = deleted_ = false;
  // In shared mode the new record (and the header) are written at once while the append lock is
  // still held; an exclusive append stays pending until the next writeBack or flush.
  if (shared_) {
    const bool ok = writeBack();
    lockRegion(LockAction::AppendUnlock, 0);
    return ok;
  }
  return true;
}

bool DbfArea::beginChange() {
  if (readOnly_) {
    raiseError(1025, dataName_);
    return false;
  }
  // A shared edit needs the file lock or this record in the lock list.
  if (shared_ && !fileLocked_ && std::find(lockList_.begin(), lockList_.end(), recno_) == lockList_.end()) {
    raiseError(1022, dataName_);
    return false;
  }
  recordChanged_ = true;
  return true;
}

bool DbfArea::writeBack() {
  if (!recordChanged_) return true;
  if (!writeRecord()) return false;
  recordChanged_ = false;
  if (appended_) {
    // An appended record makes the header count out of date.
    headerDirty_ = true;
    appended_ = false;
  }
  // In shared mode the header is written at once; in exclusive mode it waits for flushData.
  if (shared_ && headerDirty_) return writeHeader();
  return true;
}

bool DbfArea::markDeleted() {
  if (!loadRecord()) return false;
  if (eof_) return true;
  // beginChange runs only for the first change to a record.
  if (!recordChanged_ && !beginChange()) return false;
  buffer_[0] = '*';
  deleted_ = true;
  return true;
}

bool DbfArea::unmarkDeleted() {
  if (!loadRecord()) return false;
  if (eof_) return true;
  if (!recordChanged_ && !beginChange()) return false;
  buffer_[0] = ' ';
  deleted_ = false;
  return true;
}

bool DbfArea::readDeleted(bool& deleted) {
  if (!loadRecord()) return false;
  // The phantom record is never reported as deleted.
  deleted = eof_ ? false : deleted_;
  return true;
}

bool DbfArea::readField(int n, Value& out) {
  if (n < 1 || n > countFields()) return false;
  const dbf::FieldDef* f = &fields_[static_cast<std::size_t>(n - 1)];  // field(n), without the call on the hot path
  if (!loadRecord()) return false;
  // Memo fields raise an error instead of being read.
  if (f->kind == dbf::FieldKind::Memo) {
    raiseError(1020, dataName_);
    return false;
  }
  if (eof_) {
    // At EOF the result is a blank value of the field's type.
    out = dbf::blankValue(*f);
    return true;
  }
  out = dbf::decodeField(*f, buffer_.data() + f->offset);
  return true;
}

bool DbfArea::writeField(int n, const Value& v) {
  if (n < 1 || n > countFields()) return false;
  const dbf::FieldDef* f = &fields_[static_cast<std::size_t>(n - 1)];  // field(n), without the call on the hot path
  if (!loadRecord()) return false;
  // Writes at EOF are ignored but still report success.
  if (eof_) return true;
  if (!recordChanged_ && !beginChange()) return false;
  switch (dbf::encodeField(*f, v, buffer_.data() + f->offset)) {
    case dbf::EncodeResult::Ok:
      buffer_[0] = deleted_ ? '*' : ' ';
      return true;
    case dbf::EncodeResult::WrongKind: {
      RuntimeError e = makeError(driverName(), gen::DataType, 1020);
      e.operation = f->name;
      e.canDefault = true;
      raiseError(e);
      // A type mismatch is raised, and the call still returns true.
      return true;
    }
    case dbf::EncodeResult::TooWide: {
      RuntimeError e = makeError(driverName(), gen::DataWidth, 1021);
      e.operation = f->name;
      e.canDefault = true;
      // The detail names the value, the field's type, length and decimals, and what became of the
      // field.
      e.detail = "the value " + plainNumberText(v.asNumber()) + " does not fit " + f->name + " (" +
                 std::string(1, f->reportedType()) + " " + std::to_string(f->length) + "," +
                 std::to_string(f->decimals) + ")" +
                 (f->kind == dbf::FieldKind::Numeric ? "; the field holds asterisks" : "; the field keeps its value");
      raiseError(e);
      return true;
    }
  }
  return true;
}

const uint8_t* DbfArea::fieldBytes(int n) {
  if (!loadRecord()) return nullptr;
  // n is not range-checked here, so callers must pass 1..countFields().
  return buffer_.data() + fields_[static_cast<std::size_t>(n - 1)].offset;
}

uint8_t* DbfArea::fieldBytesForChange(int n) {
  const dbf::FieldDef& f = fields_[static_cast<std::size_t>(n - 1)];
  // Returns null at EOF or when the record cannot be changed; the store functions then write
  // nothing but still return true.
  if (!loadRecord() || eof_) return nullptr;
  if (!recordChanged_ && !beginChange()) return nullptr;
  buffer_[0] = deleted_ ? '*' : ' ';
  return buffer_.data() + f.offset;
}

bool DbfArea::storeText(int n, std::string_view text) {
  const dbf::FieldDef& f = fields_[static_cast<std::size_t>(n - 1)];
  if (f.kind != dbf::FieldKind::Character) return false;
  if (uint8_t* p = fieldBytesForChange(n)) {
    // Longer text is cut to the field length and shorter text is padded with blanks: "AB" in a
    // 5-wide field gives "AB   ".
    const std::size_t length = std::min<std::size_t>(text.size(), f.length);
    if (length > 0) std::memcpy(p, text.data(), length);  // an empty text may have no data
    std::memset(p + length, ' ', f.length - length);
  }
  return true;
}

bool DbfArea::storeNumber(int n, const Number& number) {
  const dbf::FieldDef& f = fields_[static_cast<std::size_t>(n - 1)];
  char digits[64];
  // Fields wider than the 64-byte digit buffer are refused.
  if (f.kind != dbf::FieldKind::Numeric || f.length == 0 || f.length > sizeof digits) return false;
  formatNumberInto(number, static_cast<int>(f.length), f.decimals, digits);
  // A number that does not fit comes out with '*' and is refused rather than stored.
  if (std::memchr(digits, '*', f.length)) return false;
  if (uint8_t* p = fieldBytesForChange(n)) std::memcpy(p, digits, f.length);
  return true;
}

bool DbfArea::storeDay(int n, int64_t day) {
  const dbf::FieldDef& f = fields_[static_cast<std::size_t>(n - 1)];
  // Only 8-byte date fields are accepted, and they receive the 8 characters of dayToDigits.
  if (f.kind != dbf::FieldKind::Date || f.length != 8) return false;
  const std::string digits = dayToDigits(day);
  if (uint8_t* p = fieldBytesForChange(n)) std::memcpy(p, digits.data(), 8);
  return true;
}

bool DbfArea::storeLogical(int n, bool value) {
  const dbf::FieldDef& f = fields_[static_cast<std::size_t>(n - 1)];
  if (f.kind != dbf::FieldKind::Logical || f.length == 0) return false;
  if (uint8_t* p = fieldBytesForChange(n)) p[0] = value ? 'T' : 'F';
  return true;
}

uint32_t DbfArea::countRecords() {
  // In shared mode the count is taken from the file on every call.
  if (shared_) recountFromFile();
  return recordCount_;
}

// ---- locks ----------------------------------------------------------------------

std::optional<locks::TableLocks> DbfArea::tableLocks() const {
  return locks::TableLocks::forScheme(lockScheme_, header_.productionIndex, header_.headerLength, recordLength_);
}

bool DbfArea::lockRange(File& file, const std::string& name, locks::ByteRange range, bool wait) {
  for (;;) {
    // A refused lock that does not wait returns false at once. Other OS errors raise a retryable
    // lock error.
    if (file.lock({range.offset, range.length, false, false, wait})) return true;
    const int os = file.lastError();
    if (os == oserr::LockViolation) {
      if (!wait) return false;
      // A waiting request does not come back refused; should one, do not spin.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    RuntimeError e = makeError(driverName(), gen::Lock, 1038);
    e.fileName = name;
    e.osCode = os;
    e.canRetry = e.canDefault = true;
    if (raiseError(e).action != Answer::Retry) return false;
  }
}

bool DbfArea::lockRegion(LockAction action, uint32_t n) {
  // In exclusive mode every action succeeds without touching the file.
  if (!shared_) return true;
  const std::optional<locks::TableLocks> layout = tableLocks();
  if (!layout || !data_) return false;
  const auto unlock = [this](locks::ByteRange range) { return data_->lock({range.offset, range.length, true}); };
  switch (action) {
    case LockAction::FileLock:
      if (fileLocked_) return true;
      if (!lockRange(*data_, dataName_, layout->file(), false)) return false;
      fileLocked_ = true;
      return true;
    case LockAction::FileUnlock:
      if (!fileLocked_) return true;
      // The flag is cleared before unlocking, so a failed unlock still counts as released.
      fileLocked_ = false;
      return unlock(layout->file());
    case LockAction::RecordLock:
      // Under the file lock, record locks and unlocks do nothing.
      if (fileLocked_) return true;
      return lockRange(*data_, dataName_, layout->record(n), false);
    case LockAction::RecordUnlock:
      if (fileLocked_) return true;
      return unlock(layout->record(n));
    // Header and append locks share one region and one flag, so holding either makes the other do
    // nothing, and either unlock releases it; this lock waits.
    case LockAction::HeaderLock:
    case LockAction::AppendLock:
      if (headerLocked_) return true;
      if (!lockRange(*data_, dataName_, layout->header(), true)) return false;
      headerLocked_ = true;
      return true;
    case LockAction::HeaderUnlock:
    case LockAction::AppendUnlock:
      if (!headerLocked_) return true;
      headerLocked_ = false;
      return unlock(layout->header());
  }
  return false;
}

void DbfArea::refreshAfterLock() {
  // At EOF the area moves to the same position again, which takes the count again in shared mode;
  // otherwise the record is reloaded unless an edit is pending.
  if (eof_) {
    goToRecord(recno_);
  } else if (!recordChanged_) {
    bufferValid_ = false;
  }
}

bool DbfArea::releaseAll() {
  if (lockList_.empty()) return true;
  // The pending edit is written before any record is unlocked.
  const bool ok = writeBack();
  for (uint32_t r : lockList_) lockRegion(LockAction::RecordUnlock, r);
  lockList_.clear();
  return ok;
}

bool DbfArea::releaseRecord(uint32_t n) {
  auto it = std::find(lockList_.begin(), lockList_.end(), n);
  if (it == lockList_.end()) return true;
  const bool ok = writeBack();
  lockRegion(LockAction::RecordUnlock, n);
  lockList_.erase(it);
  return ok;
}

bool DbfArea::lockRecord(uint32_t n, bool unlockOthers, bool& locked) {
  locked = false;
  // Under the file lock every record counts as locked.
  if (fileLocked_) {
    locked = true;
    return true;
  }
  if (unlockOthers) releaseAll();
  if (std::find(lockList_.begin(), lockList_.end(), n) != lockList_.end()) {
    locked = true;
    return true;
  }
  // A refused lock still returns true with locked false, so callers tell refusal apart from
  // failure by the flag.
  if (!lockRegion(LockAction::RecordLock, n)) return true;
  lockList_.push_back(n);
  locked = true;
  // Only locking the current record refreshes the buffer.
  if (n == recno_) refreshAfterLock();
  return true;
}

bool DbfArea::requestLock(int method, uint32_t n, bool& locked) {
  locked = false;
  if (!shared_) {
    // In exclusive mode methods 1 to 3 report locked without locking anything.
    locked = method >= 1 && method <= 3;
    return locked;
  }
  switch (method) {
    // Method 1 locks the current record after releasing the others. Method 2 locks record n, which
    // must be at least 1, and keeps the others. Method 3 locks the whole file after releasing the
    // record locks.
    case 1: return lockRecord(recno_, true, locked);
    case 2: return n >= 1 && lockRecord(n, false, locked);
    case 3:
      if (!fileLocked_) {
        releaseAll();
        lockRegion(LockAction::FileLock, 0);
        refreshAfterLock();
      }
      locked = fileLocked_;
      return true;
    default: return false;
  }
}

bool DbfArea::releaseLocks(uint32_t n) {
  if (!shared_) return true;
  bool ok = true;
  // n of 0 releases every record lock, otherwise only n. Any file lock is released in both cases,
  // after writing back.
  if (!lockList_.empty()) ok = n == 0 ? releaseAll() : releaseRecord(n);
  if (fileLocked_) {
    ok = writeBack() && ok;
    lockRegion(LockAction::FileUnlock, 0);
  }
  return ok;
}

}  // namespace talvor
