#include "app/structure_upgrade.h"

#include <memory>
#include <string>
#include <vector>

#include "gui/ui.h"
#include "rdd/db_commands.h"
#include "rdd/file_commands.h"
#include "rdd/file_system.h"
#include "rdd/procedure_helpers.h"
#include "rdd/table_ops.h"
#include "services/error.h"
#include "services/runtime.h"

namespace talvor {

namespace {

constexpr char kScratch[] = "zztemp";

// Counts the errors raised while it lives; the installed handler still answers.
class ErrorWatch {
 public:
  ErrorWatch() : previous_(rt().errorHandler) {
    rt().errorHandler = [this](RuntimeError& e) {
      ++raised_;
      return previous_ ? previous_(e) : ErrorAnswer{};
    };
  }
  ~ErrorWatch() { rt().errorHandler = previous_; }
  ErrorWatch(const ErrorWatch&) = delete;
  ErrorWatch& operator=(const ErrorWatch&) = delete;
  bool clean() const { return raised_ == 0; }

 private:
  ErrorHandler previous_;
  int raised_ = 0;
};

bool fileExists(const std::string& name) { return isTrue(FILE(Value::text(name))); }

// True when every byte of `shorter` is at the same place in `longer`.
bool isPrefixOf(const std::string& shorter, const std::string& longer) {
  auto a = fileSystem().open(shorter, fmode::Read | fmode::ShareDenyNone);
  auto b = fileSystem().open(longer, fmode::Read | fmode::ShareDenyNone);
  bool prefix = a && b && a->size() >= 0 && a->size() <= b->size();
  std::vector<char> x(1 << 16), y(1 << 16);
  for (uint64_t at = 0; prefix;) {
    const int64_t n = a->readAt(at, x.data(), x.size());
    if (n <= 0) {
      prefix = n == 0;
      break;
    }
    prefix = b->readAt(at, y.data(), static_cast<std::size_t>(n)) == n &&
             std::equal(x.begin(), x.begin() + n, y.begin());
    at += static_cast<uint64_t>(n);
  }
  if (a) a->close();
  if (b) b->close();
  return prefix;
}

bool sameBytes(const std::string& x, const std::string& y) { return isPrefixOf(x, y) && isPrefixOf(y, x); }

// __COPYFILE, which raises its own error; true when the copy is whole.
bool copyOver(const std::string& source, const std::string& target) {
  return __COPYFILE(Value::text(source), Value::text(target)).isNil();
}

// Copies zztemp's files over the table's (those that differ), then deletes
// zztemp. False, with zztemp kept, when a copy fails.
bool replaceTableFiles(const std::string& table) {
  const std::string data = std::string(kScratch) + ".dbf", memo = std::string(kScratch) + ".dbt";
  if (!sameBytes(data, table + ".dbf") && !copyOver(data, table + ".dbf")) return false;
  if (fileExists(memo) && !sameBytes(memo, table + ".dbt") && !copyOver(memo, table + ".dbt")) return false;
  FERASE(Value::text(data));
  if (fileExists(memo)) FERASE(Value::text(memo));
  return true;
}

// The name of a structure array row ({name, type, width, decimals}).
std::string fieldNameOf(const Value& row) {
  return row.isArray() && !row.asArray().empty() ? textOr(row.asArray()[0]) : std::string();
}

bool hasField(const Value& structure, const std::string& name) {
  if (!structure.isArray()) return false;
  for (const Value& row : structure.asArray())
    if (fieldNameOf(row) == name) return true;
  return false;
}

// An upgrade of this table left unfinished: zztemp ends with the field and the
// table's data file is zztemp's, whole or cut short. Finishes it; true when one
// was found (whether or not the copies succeeded this time).
bool finishUnfinishedUpgrade(const std::string& table, const std::string& name) {
  const std::string data = std::string(kScratch) + ".dbf";
  if (!fileExists(data) || !isPrefixOf(table + ".dbf", data)) return false;
  if (!useInFreeArea(Value::text(data), Value(), Value::logical(true))) return false;
  const Value structure = DBSTRUCT();
  DBCLOSEAREA();
  if (!structure.isArray() || structure.asArray().empty() || fieldNameOf(structure.asArray().back()) != name)
    return false;
  replaceTableFiles(table);
  return true;
}

// Builds zztemp with the extended structure and the table's undeleted records;
// false (zztemp removed, the table untouched) when anything raised an error.
bool buildScratchTable(const std::string& table, const Value& structure) {
  const std::string memo = std::string(kScratch) + ".dbt";
  if (fileExists(memo)) FERASE(Value::text(memo));
  ErrorWatch watch;
  DBSELECTAREA(Value::text("0"));
  DBCREATE(Value::text(kScratch), structure);
  DBUSEAREA(Value::logical(false), Value(), Value::text(kScratch));
  if (isTrue(USED())) {
    __DBAPP(Value::text(table));
    DBCLOSEAREA();
  }
  DBCOMMITALL();
  if (watch.clean()) return true;
  FERASE(Value::text(std::string(kScratch) + ".dbf"));
  if (fileExists(memo)) FERASE(Value::text(memo));
  return false;
}

void addField(const std::string& table, const Value& name, const Value& type, const Value& width,
              const Value& decimals) {
  if (finishUnfinishedUpgrade(table, textOr(name))) return;
  if (!useInFreeArea(Value::text(table))) return;  // held elsewhere: the open error said so
  Value structure = DBSTRUCT();
  DBCLOSEAREA();
  if (!structure.isArray() || hasField(structure, textOr(name))) return;
  structure.asArray().push_back(Value::array({name, type, width, decimals}));
  if (!fileExists(table + ".DBF")) return;
  if (buildScratchTable(table, structure)) replaceTableFiles(table);
}

}  // namespace

void CHKSTRU1X(const Value& table, const Value& name, const Value& type, const Value& width,
               const Value& decimals) {
  ProcScope scope("CHKSTRU1X", 1);
  CURSORWAIT();
  const std::string base = textOr(table);
  if (!base.empty() && fileExists(base + ".DBF")) addField(base, name, type, width, decimals);
  DBCLOSEALL();
  CURSORARROW();
}

}  // namespace talvor
