/*
 * Adds memo fields, whose text lives in a separate memo file while the record holds only a block
 * reference. Reads take a shared lock and writes an exclusive lock on that file, and non-memo
 * fields fall through to DbfArea. readField and fieldLength share readMemo, and writeField stores
 * the text and rewrites the reference in the record buffer. It also reports the memo extension,
 * creates or opens the memo file, and adjusts the header version.
 */
#include "rdd/dbt_area.h"

#include "rdd/memo_file.h"

namespace talvor {

DbtArea::DbtArea(std::string driverName) : DbfArea(std::move(driverName)) {}

const dbf::FieldDef* DbtArea::memoField(int n) const {
  const dbf::FieldDef* f = field(n);
  // A memo-kind field is treated as memo only while the table has a memo file open; otherwise
  // callers handle it as a plain field.
  return f && f->kind == dbf::FieldKind::Memo && hasMemo_ && memo_ ? f : nullptr;
}

bool DbtArea::readMemo(const dbf::FieldDef& f, std::string* text, uint64_t& length) {
  length = 0;
  if (text) text->clear();
  if (!loadRecord()) return false;
  // At end of file the record is a phantom: the result is empty text of length 0 and success.
  if (eof_) return true;
  const uint64_t block = dbt::decodeReference(buffer_.data() + f.offset, f.length);
  dbt::MemoFile memo(*memo_);
  // Block 0 holds no text, but is read under the lock all the same, so that a
  // read waits for a writer that holds the memo file as any read does.
  if (!memo.lockShared()) {
    raiseError(1010, memoName_, memo_->lastError());
    return false;
  }
  // With text null only the length is read; with text, length becomes the text's size.
  const bool ok = block == 0 || (text ? memo.readText(block, *text) : memo.textLength(block, length));
  if (text) length = text->size();
  memo.unlock();
  if (!ok) raiseError(1010, memoName_, memo_->lastError());
  return ok;
}

bool DbtArea::readField(int n, Value& out) {
  const dbf::FieldDef* f = memoField(n);
  if (!f) return DbfArea::readField(n, out);
  std::string text;
  uint64_t length = 0;
  if (!readMemo(*f, &text, length)) return false;
  out = Value::text(std::move(text));
  return true;
}

bool DbtArea::fieldLength(int n, uint64_t& length) {
  const dbf::FieldDef* f = memoField(n);
  if (f) return readMemo(*f, nullptr, length);
  const dbf::FieldDef* plain = field(n);
  if (!plain) return false;
  length = plain->length;
  return true;
}

bool DbtArea::writeField(int n, const Value& v) {
  const dbf::FieldDef* f = memoField(n);
  if (!f) return DbfArea::writeField(n, v);
  if (!v.isText()) {
    RuntimeError e = makeError(driverName(), gen::DataType, 1020);
    e.operation = f->name;
    e.canDefault = true;
    raiseError(e);
    return false;
  }
  if (!loadRecord()) return false;
  if (eof_) return true;
  // beginChange runs once per record change, on the first changed field.
  if (!recordChanged_ && !beginChange()) return false;
  dbt::MemoFile memo(*memo_);
  if (!memo.lockExclusive()) {
    raiseError(1011, memoName_, memo_->lastError());
    return false;
  }
  uint8_t* reference = buffer_.data() + f->offset;
  uint64_t block = 0;
  const std::string& text = v.asText();
  // Empty text stores reference 0 without writing to the memo file.
  if (!text.empty()) {
    const uint64_t old = dbt::decodeReference(reference, f->length);
    const bool written = memo.writeText(old, text, block);
    memoWritten_ = true;
    // A four-byte reference cannot hold a block number above 32 bits.
    if (!written || (f->length == 4 && block > 0xFFFFFFFFull)) {
      memo.unlock();
      raiseError(1011, memoName_, memo_->lastError());
      return false;
    }
  }
  dbt::encodeReference(block, reference, f->length);
  memo.unlock();
  // Sets the record's first byte from deleted_.
  buffer_[0] = deleted_ ? '*' : ' ';
  return true;
}

bool DbtArea::tableInfo(TableInfoItem item, Value& out, const Value* newValue) {
  if (item == TableInfoItem::MemoExtension) {
    out = Value::text(".dbt");
    return true;
  }
  return DbfArea::tableInfo(item, out, newValue);
}

bool DbtArea::createMemoFile() {
  if (!memo_) {
    memo_ = reachFile(memoName_, {FileAccess::kCreate, gen::Create, 1004, false});
    if (!memo_) return false;
  }
  memoWritten_ = true;
  if (!dbt::MemoFile(*memo_).initialise()) {
    raiseError(1011, memoName_, memo_->lastError());
    return false;
  }
  return true;
}

bool DbtArea::openMemoFile() {
  const int mode = (readOnly_ ? fmode::Read : fmode::ReadWrite) | (shared_ ? fmode::ShareDenyNone : fmode::ShareExclusive);
  memo_ = reachFile(memoName_, {mode, gen::Open, 1001});
  if (!memo_) return false;
  // Keeps the name as the opened file reports it.
  memoName_ = memo_->name();
  return true;
}

bool DbtArea::writeHeader() {
  if (hasMemo_ && header_.version != 0x30) header_.version = dbf::kVersionMemo;
  return DbfArea::writeHeader();
}

}  // namespace talvor
