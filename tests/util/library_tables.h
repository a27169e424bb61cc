// Fixtures for the table opener and the procedures built on it: a scratch folder
// with a recording UI, a test clock, an error handler that answers sharing
// refusals as the program's handler does, and builders for the index-definition
// table and small application tables.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "gui/recording_backend.h"
#include "gui/test_clock.h"
#include "gui/ui.h"
#include "rdd/db_commands.h"
#include "rdd/dbfntx/order_commands.h"
#include "rdd/table_ops.h"
#include "services/runtime.h"
#include "support/scratch_folder_test.h"
#include "util/recording_ui_test.h"

namespace talvor {

// A test clock that, once `releaseAt` seconds have passed (0 = never), writes a
// byte to another process and waits for its answer (e.g. "let go of the table").
class SignallingClock final : public Clock {
 public:
  SignallingClock(double releaseAt, int toChild, int fromChild)
      : releaseAt_(releaseAt), toChild_(toChild), fromChild_(fromChild) {}
  double now() override { return time; }
  void sleepFor(double seconds) override {
    time += seconds;
    if (releaseAt_ > 0 && time >= releaseAt_ - 1e-9) {
      releaseAt_ = 0;
      char c = 'r';
      (void)!write(toChild_, &c, 1);
      (void)!read(fromChild_, &c, 1);
    }
  }
  double time = 0;

 private:
  double releaseAt_;
  int toChild_, fromChild_;
};

// One row of indexdef.
struct DefinitionRow {
  std::string alias, name, path, index, key;
  bool unique = false, multi = false, multi1 = false, floppy = false;
};

class LibraryTablesTest : public RecordingUiTest {
 protected:
  void SetUp() override {
    RecordingUiTest::SetUp();
    rt().settings.exclusive = false;
    rt().settings.deleted = true;
    rt().errorHandler = [this](RuntimeError& e) {
      if ((e.genCode == gen::Open && (e.osCode == 32 || e.osCode == 5)) || e.genCode == gen::AppendLock) {
        ++refusals;
        rt().netErr = true;
      } else {
        errors.push_back(e);
      }
      return ErrorAnswer{};
    };
  }

  // indexdef.dbf with its index on the upper-case alias.
  void writeIndexDefinitions(const std::vector<DefinitionRow>& rows) {
    DBCREATE(Value::text("indexdef"),
             Value::array({fieldRow("DB_ALIAS", "C", 8), fieldRow("DB_NAME", "C", 8), fieldRow("PATH", "C", 120),
                           fieldRow("IN_NAME", "C", 8), fieldRow("IN_STR", "C", 60), fieldRow("UNIQUE", "L", 1),
                           fieldRow("MULTI", "L", 1), fieldRow("MULTI1", "L", 1), fieldRow("FLOPPY", "L", 1)}));
    inFreeArea("indexdef");
    for (const auto& r : rows) {
      DBAPPEND();
      put(1, Value::text(r.alias));
      put(2, Value::text(r.name));
      put(3, Value::text(r.path));
      put(4, Value::text(r.index));
      put(5, Value::text(r.key));
      put(6, Value::logical(r.unique));
      put(7, Value::logical(r.multi));
      put(8, Value::logical(r.multi1));
      put(9, Value::logical(r.floppy));
    }
    DBCREATEINDEX(Value::text("indexdef"), Value::text("UPPER(DB_ALIAS)"));
    DBCLOSEAREA();
  }

  // A table CODE C6, NAME C20, QTY N5 at `file` with the given rows (code, name)
  // and index files over CODE, NAME, QTY and the other `extraIndexes` names
  // (each over CODE) beside it.
  void writeItems(const std::string& file, const std::vector<std::pair<std::string, std::string>>& rows,
                  const std::vector<std::string>& indexes = {}) {
    DBCREATE(Value::text(file), Value::array({fieldRow("CODE", "C", 6), fieldRow("NAME", "C", 20),
                                              fieldRow("QTY", "N", 5)}));
    inFreeArea(file);
    int qty = 0;
    for (const auto& [code, name] : rows) {
      DBAPPEND();
      put(1, Value::text(code));
      put(2, Value::text(name));
      put(3, Value::integer(++qty));
    }
    const std::string folder = file.substr(0, file.find_last_of('/') + 1);
    for (const auto& index : indexes) DBCREATEINDEX(Value::text(folder + index), Value::text("CODE"));
    DBCLOSEAREA();
  }

  void inFreeArea(const std::string& file) {
    DBSELECTAREA(Value::text("0"));
    DBUSEAREA(Value::logical(false), Value(), Value::text(file), Value(), Value::logical(false));
  }
  static void put(int field, const Value& v) { FIELDPUT(Value::integer(field), v); }

  std::vector<std::string> alerts() const { return ui_->eventsStartingWith("alert Alert: "); }
  std::vector<std::string> notices() const { return ui_->eventsStartingWith("notice Information: "); }

  int refusals = 0;
  std::vector<RuntimeError> errors;
};

}  // namespace talvor
