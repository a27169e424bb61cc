/*
 * Checks an NTX index file. It confirms the first page looks like an index header, runs
 * ntx::checkNtx over the tree while collecting every key with its record number, and prints the
 * report. With a table, it also compares those keys with the ones the table's records produce. The
 * key and condition expressions from the header are compiled and evaluated on each record, and the
 * expected keys are built at the header's width so they compare byte for byte with the tree. The
 * exit status is 0 only when the tree check and any table check both pass.
 */
#include "ntx_check_verb.h"

#include <cstdio>
#include <map>
#include <optional>
#include <memory>
#include <utility>
#include <vector>

#include "rdd/dbf_area.h"
#include "rdd/db_commands.h"
#include "rdd/dbfntx/ntx_check.h"
#include "rdd/dbfntx/ntx_key_value.h"
#include "rdd/file_system.h"
#include "services/error.h"
#include "services/expr/expression.h"
#include "table_verbs.h"

namespace talvor {

namespace {

// Caps the mismatch lines printed by compareWithTable.
constexpr std::size_t kMismatchesShown = 10;

// The first page of a file that an NTX order could have written: its signature
// and key layout.
bool looksLikeIndex(File& file) {
  uint8_t page[ntx::kPageSize];
  if (file.readAt(0, page, sizeof page) != static_cast<int64_t>(sizeof page)) return false;
  ntx::NtxHeader h;
  if (!ntx::decodeHeader(page, sizeof page, h)) return false;
  // The condition and lock-scheme bits are masked off, so an index with a condition or the second
  // lock scheme still matches the base signature.
  const uint16_t base = h.signature & ~(ntx::kSignatureCondition | ntx::kSignatureLockScheme2);
  return base == ntx::kSignature && h.keyWidth > 0 && ntx::pageLayoutFits(h.keyWidth, h.maxKeys);
}

std::string printable(const std::string& key) {
  std::string out;
  // Control bytes and DEL become dots so that a key prints on one line.
  for (unsigned char c : key) out += c < 0x20 || c == 0x7F ? '.' : static_cast<char>(c);
  return out;
}

using KeyedRecord = std::pair<std::string, uint32_t>;  // key bytes, record number

// Compares the keys found in the tree with those the table's records give.
bool compareWithTable(const ntx::NtxHeader& header, const std::vector<KeyedRecord>& inTree, const std::string& table,
                      std::ostream& out) {
  DbfArea* area = openInspectedTable(table);
  if (!area) return false;
  // The key is compiled once and evaluated on each record after goToRecord positions the area.
  const CompileResult key = compileExpression(header.keyExpression);
  if (!key.ok()) {
    out << "table check: the key expression does not compile over " << table << ": " << key.error << "\n";
    return false;
  }
  CompileResult condition;
  if (!header.condition.empty()) {
    condition = compileExpression(header.condition);
    if (!condition.ok()) {
      out << "table check: the condition does not compile over " << table << ": " << condition.error << "\n";
      return false;
    }
  }
  std::map<uint32_t, std::string> expected;  // record -> key, for the records the condition admits
  uint32_t excluded = 0;
  std::optional<ntx::KeyShape> shape;
  for (uint32_t r = 1; r <= area->countRecords(); ++r) {
    area->goToRecord(r);
    if (condition.ok()) {
      const Value keep = condition.expr->eval();
      // Only a logical true keeps a record; any other result counts it as excluded.
      if (!(keep.isLogical() && keep.asLogical())) {
        ++excluded;
        continue;
      }
    }
    const Value v = key.expr->eval();
    // The key shape comes from the first kept record and is reused for all later ones. Its width
    // and decimals are replaced by the header's.
    if (!shape) shape = ntx::keyShapeOf(v);
    std::string bytes;
    if (shape) {
      ntx::KeyShape s = *shape;
      s.width = header.keyWidth;
      s.decimals = header.keyDecimals;
      ntx::keyBytesOf(v, s, bytes);
    }
    // Padded with spaces or cut to the header's key width, so a record whose shape is unknown gets
    // an all-space key.
    bytes.resize(header.keyWidth, ' ');
    expected[r] = bytes;
  }

  std::vector<std::string> problems;
  std::map<uint32_t, int> seen;
  for (const auto& [bytes, record] : inTree) {
    // Each tree entry is tallied per record before the checks, so duplicates are reported below in
    // addition to any per-key mismatch.
    ++seen[record];
    const auto it = expected.find(record);
    // A record number outside 1 to the record count is reported on its own before the condition
    // lookup.
    if (record == 0 || record > area->countRecords())
      problems.push_back("key \"" + printable(bytes) + "\" names record " + std::to_string(record) +
                         ", which the table does not have");
    else if (it == expected.end())
      problems.push_back("record " + std::to_string(record) + " is indexed although the condition excludes it");
    else if (it->second != bytes)
      problems.push_back("record " + std::to_string(record) + " is indexed as \"" + printable(bytes) +
                         "\" but its key is \"" + printable(it->second) + "\"");
  }
  // For example, record 5 appearing twice in the tree gives "record 5 has 2 keys".
  for (const auto& [record, count] : seen)
    if (count > 1) problems.push_back("record " + std::to_string(record) + " has " + std::to_string(count) + " keys");
  for (const auto& [record, bytes] : expected)
    if (!seen.count(record))
      problems.push_back("record " + std::to_string(record) + " (key \"" + printable(bytes) + "\") is missing");

  out << "table check: " << table << ", " << area->countRecords() << " records";
  if (!header.condition.empty()) out << " (" << excluded << " excluded by the condition)";
  out << ", " << inTree.size() << " keys\n";
  // At most ten problems are listed; with 13 problems, ten are printed followed by "... 3 more".
  for (std::size_t i = 0; i < problems.size() && i < kMismatchesShown; ++i) out << "  mismatch: " << problems[i] << "\n";
  if (problems.size() > kMismatchesShown) out << "  ... " << problems.size() - kMismatchesShown << " more\n";
  if (problems.empty()) out << "every record's key present once, no key without its record\n";
  out << (problems.empty() ? "TABLE OK" : "TABLE MISMATCH") << "\n";
  return problems.empty();
}

}  // namespace

int runNtxCheck(const std::string& path, const std::string& table, std::ostream& out) {
  std::unique_ptr<File> file = fileSystem().open(path, fmode::Read | fmode::ShareDenyNone);
  if (!file) {
    const int error = fileSystem().lastError();
    // An open failure with these two OS codes is reported as a file in use and gives status 1; any
    // other open error gives 2.
    if (error == 32 || error == 33) {
      std::fprintf(stderr, "talvor-inspect: %s is in use by another process (OS code %d)\n", path.c_str(), error);
      return 1;
    }
    std::fprintf(stderr, "talvor-inspect: %s cannot be opened (%s)\n", path.c_str(), osErrorText(error).c_str());
    return 2;
  }
  if (!looksLikeIndex(*file)) {
    file->close();
    std::fprintf(stderr, "talvor-inspect: %s: not an index file\n", path.c_str());
    return 1;
  }
  std::vector<KeyedRecord> keys;
  // The callback copies width bytes of each key together with its record number, in the order
  // checkNtx reports them.
  ntx::NtxCheckReport report = ntx::checkNtx(*file, [&keys](uint32_t record, const uint8_t* key, int width) {
    keys.emplace_back(std::string(reinterpret_cast<const char*>(key), static_cast<std::size_t>(width)), record);
  });
  // The index file is closed before the table check, which opens the table on its own.
  file->close();
  out << path << "\n";
  ntx::printCheckReport(report, out);
  bool ok = report.ok;
  // compareWithTable is evaluated first, so it runs even when the tree check has already failed,
  // and && keeps that failure.
  if (!table.empty()) ok = compareWithTable(report.header, keys, table, out) && ok;
  return ok ? 0 : 1;
}

}  // namespace talvor
