/*
 * Runs the fixed sequence of import steps. Each step shows its progress message, opens its table,
 * fills it from a CSV export through the delimited append or from a text file through DATAIMP, may
 * pack or index it, and records what it met in the run's import report. Steps reports the end of
 * the previous step to afterStep when the next message is shown, so the final encryption step is
 * never reported through it. Several steps use the table the step before left open in the current
 * area. The material table is derived last from tables filled earlier, and then every area is
 * closed.
 */
#include "app/import_steps.h"

#include <filesystem>
#include <memory>
#include <string>

#include "app/dataimp.h"
#include "app/derive_material.h"
#include "app/encrypt_discounts.h"
#include "app/import_report.h"
#include "app/progress_dialog.h"
#include "gui/ui.h"
#include "rdd/db_commands.h"
#include "rdd/dbfntx/order_commands.h"
#include "rdd/delim_commands.h"
#include "rdd/table_ops.h"
#include "services/expr/expression.h"
#include "services/runtime.h"

namespace talvor {

namespace {

const Value kNil;
const Value kFalse = Value::logical(false);

// The error_code overload makes a failing check return false instead of throwing.
bool isDirectory(const std::string& file) {
  std::error_code ec;
  return std::filesystem::is_directory(file, ec);
}

// A CSV export gets the same care as a text export: everything that makes the
// table lose lines without an error is a warning.
void noteDelimitedWarnings(const DelimitedImportReport& read, bool headerRemoved, StepReport& step) {
  auto warn = [&step](std::string text) { step.warnings.push_back(std::move(text)); };
  // Each `return warn(...)` ends the checks, so a directory, an unopened file or an empty file
  // gets exactly one warning.
  if (isDirectory(read.file)) return warn("is a directory, not a file; the table is left empty");
  if (!read.opened) {
    // Codes 2 and 3 are reported as missing; any other code is spelled out through osErrorText.
    if (read.osCode == 2 || read.osCode == 3) return warn("missing; the table is left empty");
    return warn("cannot be opened for reading (" + osErrorText(read.osCode) + "); the table is left empty");
  }
  if (read.fileSize == 0) return warn("empty; the table is left empty");
  // A read failure does not return, so the end-mark, carriage-return and date checks still run on
  // what was read.
  if (read.text.readFailed) warn("a read error ended the data early, after line " + std::to_string(read.lines));
  if (read.text.endMarkOffset >= 0) {
    // Bytes left after the Ctrl-Z: a 1000-byte file with the mark at offset 899 leaves 1000 - 899
    // - 1 = 100 unread. A mark on the last byte gives 0, and no warning.
    const int64_t unread = read.fileSize - read.text.endMarkOffset - 1;
    if (unread > 0)
      warn("cut short by a Ctrl-Z (byte 26) at offset " + std::to_string(read.text.endMarkOffset) + " after line " +
           std::to_string(read.lines) + "; " + std::to_string(unread) + " bytes after it were not read");
  }
  if (read.text.loneCarriageReturns > 0)
    warn(std::to_string(read.text.loneCarriageReturns) +
         " carriage return(s) without a line feed were dropped, joining the lines around them");
  for (auto& w : read.invalidDates.describe("date(s) with content read as no valid date and stored empty"))
    warn(std::move(w));
  // A step that deletes the header afterwards (headerRemoved) gets no note.
  if (!headerRemoved && read.lines > 0 && read.firstLineNamesFields)
    step.notes.push_back("line 1 holds the column names; it was imported as record 1");
}

class Steps {
 public:
  // afterStep_ is kept as a reference, so the callback passed in must outlive this object, as
  // runImportSteps's parameter does.
  Steps(int textControl, const std::function<void(int)>& afterStep) : textControl_(textControl), afterStep_(afterStep) {}

  // Shows a step's message; the step before it is then done.
  void show(const char* message) {
    // shown_ counts the messages shown so far, so afterStep_ receives the 1-based number of the
    // step that just ended.
    if (afterStep_ && shown_ > 0) afterStep_(shown_);
    ++shown_;
    showProgress(message, textControl_);
  }

  void openInFreeArea(const char* table) {
    // Selecting area "0" takes an unused work area, so tables already open stay open.
    DBSELECTAREA(Value::text("0"));
    openInCurrentArea(table);
  }
  void openInCurrentArea(const char* table) {
    DBUSEAREA(kFalse, kNil, Value::text(table), kNil, kNil, kFalse);
  }

  // `headerRemoved`: the step deletes the first record (the export's header line).
  void appendDelimited(const char* file, const char* table, bool headerRemoved = false) {
    // The step is begun before the append, so the length-0 check sees the structure of the table
    // just opened.
    StepReport& step = importReport().begin(file, table);
    warnAboutFieldsOfLengthZero(step);
    __DBDELIM(kFalse, Value::text(file), kNil, Value::array(), kNil, kNil, kNil, kNil, kFalse);
    // The count is taken right after the append; steps that delete records afterwards must set it
    // again.
    step.records = static_cast<int64_t>(LASTREC().asDouble());
    const DelimitedImportReport& read = lastDelimitedImport();
    // Read details are used only when the last delimited import was of this file, so a report left
    // over from an earlier step is never attributed to this one.
    if (read.file == file) noteDelimitedWarnings(read, headerRemoved, step);
  }

  void rawImport(const char* file, const char* table) {
    const Value* message = rt().findPublic("CMSG");
    // The public CMSG is passed as DATAIMP's message only when it holds text; otherwise an empty
    // message is passed.
    DATAIMP(file, table, message && message->isText() ? message->asText() : std::string(), textControl_);
  }

  // DBCREATEINDEX with the key text and the matching key block.
  void index(const char* name, const char* keyText) {
    // A shared_ptr lets every copy of the block keep the compiled key alive. A key that fails to
    // compile leaves the block nil, and the index gets only the key text.
    auto compiled = std::shared_ptr<CompiledExpr>(compileExpression(keyText).expr.release());
    Value block;
    if (compiled) block = Value::block([compiled](std::span<const Value>) { return compiled->eval(); });
    DBCREATEINDEX(Value::text(name), Value::text(keyText), block, kNil);
  }

  void pack() { __DBPACK(); }
  void top() { DBGOTOP(); }
  void pump() { SYSREFRESH(); }

 private:
  int textControl_;
  const std::function<void(int)>& afterStep_;
  int shown_ = 0;
};

}  // namespace

void runImportSteps(int textControl, const std::function<void(int)>& afterStep) {
  Steps s(textControl, afterStep);

  s.show("Processing TALVOR_ZALF.CSV - Please Wait...");
  s.openInFreeArea("zalf");
  // The table is emptied before the append, so a rerun does not duplicate records.
  __DBZAP();
  s.appendDelimited("talvor_zalf.csv", "zalf");

  s.show("Processing TALVOR_METAL_PH .CSV - Please Wait...");
  s.openInFreeArea("metprice");
  __DBZAP();
  s.appendDelimited("talvor_metal_ph.csv", "metprice", true);
  s.top();
  DBDELETE();
  s.pack();
  // The count taken during the append included the header; e.g. 101 appended lines become 100
  // records after the delete and pack.
  importReport().steps.back().records = static_cast<int64_t>(LASTREC().asDouble());
  // metprice is closed here and reopened at its own indexing step further on.
  DBCLOSEAREA();

  s.show("Processing TALVOR_METAL_PH_DISC.CSV - Please Wait...");
  // DATAIMP fills the table by name; the table is opened afterwards in the current area, so the
  // following pack works on it.
  s.rawImport("metdisc.txt", "metdisc");
  s.openInCurrentArea("metdisc");
  s.pump();
  s.top();
  s.pack();

  s.show("Processing TALVOR_MAT.CSV - Please Wait...");
  s.rawImport("mat.txt", "mat");
  s.openInFreeArea("mat");
  s.pump();

  s.show("Processing TALVOR_PRICE_SKU.CSV - Please Wait...");
  s.rawImport("pricesku.txt", "pricesku");
  s.openInFreeArea("pricesku");
  s.top();
  s.pack();
  s.index("pricesku", "str(matl_no,6)");

  s.show("Processing TALVOR_FIN_PH.CSV - Please Wait...");
  s.rawImport("finph.txt", "finph");
  s.openInFreeArea("finph");
  s.pack();
  s.index("finph", "ph1 + ph2 + ph3");

  // The three discount tables share one pattern: import, open in the current area, refresh, go
  // top, pack.
  const struct {
    const char* message;
    const char* file;
    const char* table;
  } discountSteps[] = {
      {"Processing TALVOR_FIN_PH_DISC.CSV - Please Wait...", "findisc.txt", "findisc"},
      {"Processing TALVOR_METAL_SKU_DISC.CSV - Please Wait...", "skudisc.txt", "skudisc"},
      {"Processing TALVOR_FIN_SKU.CSV - Please Wait...", "finsku.txt", "finsku"},
  };
  for (const auto& d : discountSteps) {
    s.show(d.message);
    s.rawImport(d.file, d.table);
    s.openInCurrentArea(d.table);
    s.pump();
    s.top();
    s.pack();
  }

  s.show("Processing TALVOR_METAL_KIT.CSV - Please Wait...");
  s.openInFreeArea("metkit");
  __DBZAP();
  s.appendDelimited("talvor_metal_kit.csv", "metkit");
  s.index("metkit", "str(matl_no,6)");
  // After the index is built, the order list is rebuilt so that it holds only the metkit index.
  ORDLISTCLEAR();
  ORDLISTADD(Value::text("metkit"));

  s.show("Processing TALVOR_ZUOM_DISC.CSV - Please Wait...");
  s.openInFreeArea("uomdisc");
  __DBZAP();
  s.appendDelimited("talvor_zuom_disc.csv", "uomdisc");

  s.show("Processing METPRICE.DBF - Please Wait...");
  s.openInCurrentArea("metprice");
  s.index("metprice", "ph1+ph2+ph3");

  s.show("Processing MATERIAL.DBF - Please Wait...");
  s.openInFreeArea("material");
  __DBZAP();
  {
    // The file column names the tables the material table is filled from.
    StepReport& step = importReport().begin("mat, pricesku, metkit, metprice", "material");
    warnAboutFieldsOfLengthZero(step);
    deriveMaterial();
    step.records = static_cast<int64_t>(LASTREC().asDouble());
  }
  // Every table is closed before the discounts are encrypted.
  DBCLOSEALL();

  s.show("Encrypting Data - Please Wait...");
  encryptDiscounts();
}

}  // namespace talvor
