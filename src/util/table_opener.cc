/*
 * Opens tables that programs name by alias, looking up each table's file, folder and index files
 * in the index-definition table. OPNALIAS and OPNALIASOLD fill an AliasRequest, and openByAlias
 * does the common work. It reuses or closes an alias that is already open, opens indexdef, and
 * seeks the key. openDefinedTable then works out the folder and calls OPNIDX, which fills the
 * per-runtime IndexSlots, and OPNDBF, which reads those slots. The definition row must stay on the
 * table's first row between these calls. MAKETEMP copies a defined table into its PATH folder, and
 * NETUSE is a bare retrying open.
 */
#include "util/table_opener.h"

#include <array>
#include <string>

#include "gui/ui.h"
#include "rdd/db_commands.h"
#include "rdd/dbfntx/order_commands.h"
#include "rdd/file_commands.h"
#include "rdd/procedure_helpers.h"
#include "rdd/table_ops.h"
#include "services/conversions.h"
#include "services/error.h"
#include "services/expr/expression.h"
#include "services/functions.h"
#include "services/keyboard.h"
#include "services/runtime.h"
#include "services/text.h"
#include "util/statdspw.h"

namespace talvor {

namespace {

// Compared with the upper-cased ALIAS() in finishOpen, so indexdef stays open only when it is the
// table that was asked for.
constexpr char kIndexDef[] = "INDEXDEF";
// Matches the seven index positions of OPNDBF: 2 to 6, 8 and 9.
constexpr int kIndexSlots = 7;
// Each failed attempt, the last one included, waits one second with INKEY.
constexpr int kOpenAttempts = 11;

// The seven index file names (folder + name, no extension) that OPNIDX fills for
// one OPNALIAS call; empty slots attach nothing.
struct IndexSlots {
  std::array<std::string, kIndexSlots> names;
  void clear() { names.fill(std::string()); }
};

// There is one IndexSlots per runtime, so what OPNIDX leaves is still there when openDefinedTable
// builds the OPNDBF arguments.
IndexSlots& indexSlots() { return rt().component<IndexSlots>(); }

// Reads from the current area, which is the indexdef row when called from here.
std::string trimmedField(const char* name) { return trimRight(textOr(fieldNamed(name))); }

bool logicalField(const char* name) { return isTrue(fieldNamed(name)); }

// A public variable that does not exist counts as false.
bool publicIsTrue(const char* name) {
  const Value* v = rt().findPublic(name);
  return v && isTrue(*v);
}

// openAreaOf gives 0 for an alias that is not open. The emptied area stays selected, so callers
// reselect their own.
void closeIndexDefinitions() {
  if (const int area = openAreaOf(kIndexDef)) {
    selectArea(area);
    DBCLOSEAREA();
  }
}

// How the two forms of the alias opener differ.
struct AliasRequest {
  std::string openAlias;   // the alias the table is opened under
  std::string key;         // what is sought in the index-definition table
  std::string shownAlias;  // the alias in the "not defined" warning
  // OPNALIASOLD sets this false and clearFilter true.
  bool serverOnlyRule = true;
  bool clearFilter = false;
};

// The folder of the table whose first definition row is current.
std::string tableFolder(const AliasRequest& request, const Value& subdirectory) {
  // With PATH "DATA\" and subdirectory "X\", UNIQUE under _SECURITY with _USER "U1 " gives
  // "DATA\X\U1\". The _NETWORK branches replace the whole folder, subdirectory included. In
  // server-only mode MULTI is not consulted.
  std::string folder = trimmedField("PATH");
  const std::string sub = textOr(subdirectory);
  if (!sub.empty()) folder += sub;
  if (logicalField("UNIQUE")) {
    if (publicIsTrue("_SECURITY")) folder += trimRight(publicText("_USER")) + "\\";
  } else if (request.serverOnlyRule && publicIsTrue("_SERVERONLY")) {
    if (logicalField("MULTI1")) folder = publicText("_NETWORK");
  } else if (logicalField("MULTI")) {
    folder = publicText("_NETWORK");
  }
  return folder;
}

// Opens the defined table from the current (first) definition row; shows the
// warning of whatever fails.
bool openDefinedTable(const AliasRequest& request, const Value& exclusive, bool useIndexes,
                      const Value& subdirectory) {
  const std::string folder = tableFolder(request, subdirectory);
  const std::string base = folder + trimmedField("DB_NAME");
  // The table file is checked before any index work, so a missing table is reported on its own.
  if (!isTrue(FILE(Value::text(base + ".DBF")))) {
    MSGALERT("Unable to open " + base + ".DBF" + ". File does not exist");
    if (logicalField("FLOPPY")) MSGALERT("Check floppy is in the correct drive");
    return false;
  }
  // Index files are looked up only when the first row names one. Otherwise the cleared slots make
  // OPNDBF attach nothing.
  if (useIndexes && !trimmedField("IN_NAME").empty()) {
    if (!isTrue(OPNIDX(Value::text(request.key), Value::text(folder)))) {
      MSGALERT("Unable to Open Index Files");
      return false;
    }
  } else {
    indexSlots().clear();
  }
  const auto& slot = indexSlots().names;
  auto text = [](const std::string& s) { return Value::text(s); };
  // Slots 0 to 4 go to positions 2 to 6, the alias to 7, and slots 5 and 6 to 8 and 9, which is
  // the layout indexArguments(10) reads.
  const ValueArray args{text(base),    exclusive,     text(slot[0]),           text(slot[1]), text(slot[2]),
                        text(slot[3]), text(slot[4]), text(request.openAlias), text(slot[5]), text(slot[6])};
  if (!isTrue(OPNDBF(args))) {
    MSGALERT("Unable to Open (DBF) " + base);
    return false;
  }
  return true;
}

// Step after a success: the index-definition table is closed unless it is the
// table asked for; the table is selected on its former record, else the top one.
void finishOpen(const Value& recordToReturnTo) {
  // Noted before closeIndexDefinitions changes the current area, so the opened table is reselected
  // afterwards.
  const int noted = currentAreaNumber();
  if (upperAscii(ALIAS().asText()) != kIndexDef) {
    closeIndexDefinitions();
    selectArea(noted);
  }
  // A nil record means the alias was not open before, so the table starts at its top.
  if (recordToReturnTo.isNil())
    DBGOTOP();
  else
    DBGOTO(recordToReturnTo);
}

bool openByAlias(const AliasRequest& request, const Value& exclusive, const Value& useIndexesArg,
                 const Value& subdirectory) {
  // A nil argument counts as true.
  const bool useIndexes = useIndexesArg.isNil() || isTrue(useIndexesArg);
  const int remembered = currentAreaNumber();
  Value recordToReturnTo;

  // A shared request reuses the open area; finishOpen then returns to RECNO() after DBGOTOP, which
  // is the top record. An exclusive request closes the area and reopens it on the record it was
  // on.
  if (const int area = openAreaOf(request.openAlias)) {
    selectArea(area);
    if (!isTrue(exclusive)) {
      if (request.clearFilter) DBSETFILTER(Value());
      ORDSETFOCUS(Value::integer(1));
      DBGOTOP();
      finishOpen(RECNO());
      return true;
    }
    recordToReturnTo = RECNO();
    DBCLOSEAREA();
  }

  // Three arguments make OPNDBF attach indexdef.ntx, so DBSEEK finds the first row of the key by
  // its upper-case alias.
  const bool defined = isTrue(OPNDBF({Value::text("indexdef"), Value::logical(false), Value::text("indexdef")})) &&
                       isTrue(DBSEEK(Value::text(request.key)));
  bool opened = false;
  if (!defined)
    MSGALERT("Unable to open " + request.shownAlias + ". Try rebuilding index files.");
  else
    opened = openDefinedTable(request, exclusive, useIndexes, subdirectory);

  // On any failure indexdef is closed and the caller's own area is selected again.
  if (!opened) {
    closeIndexDefinitions();
    selectArea(remembered);
    return false;
  }
  finishOpen(recordToReturnTo);
  return true;
}

// The index arguments of OPNDBF that an argument count attaches, as positions.
std::vector<std::size_t> indexArguments(std::size_t count) {
  // Position 7 is the alias, not an index, so counts 7 and 8 attach the same files.
  switch (count) {
    case 10: return {2, 3, 4, 5, 6, 8, 9};
    case 9: return {2, 3, 4, 5, 6, 8};
    case 8:
    case 7: return {2, 3, 4, 5, 6};
    case 6: return {2, 3, 4, 5};
    case 5: return {2, 3, 4};
    case 4: return {2, 3};
    case 3: return {2};
    default: return {};
  }
}

// A missing position reads as nil, so short argument lists need no size checks.
const Value& argument(const ValueArray& args, std::size_t i) {
  static const Value nil;
  return i < args.size() ? args[i] : nil;
}

}  // namespace

// A blank at position 0 sets length to 0, so the next blank sets it again. "ITEMS 2" gives
// "ITEMS2" with length 5.
Value STRIPSPACE(const Value& text, int& length) {
  const std::string t = textOr(text);
  std::string kept;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] != ' ')
      kept += t[i];
    else if (length == 0)
      length = static_cast<int>(i);
  }
  // An unchanged text means it had no blank.
  if (kept == t) length = 8;
  return Value::text(kept);
}

Value STRIPSPACE(const Value& text) {
  int length = 0;
  return STRIPSPACE(text, length);
}

Value OPNALIAS(const Value& alias, const Value& exclusive, const Value& useIndexes, const Value& subdirectory) {
  ProcScope scope("OPNALIAS", 1);
  int keyLength = 0;
  // "ITEMS 2" seeks "ITEMS" and opens under "ITEMS2". Without a blank the length is 8, and substr
  // keeps the first 8 characters at most.
  const std::string stripped = STRIPSPACE(Value::text(upperAscii(textOr(alias))), keyLength).asText();
  AliasRequest request;
  request.openAlias = stripped;
  request.key = stripped.substr(0, static_cast<std::size_t>(keyLength));
  request.shownAlias = stripped.substr(0, 8);
  return Value::logical(openByAlias(request, exclusive, useIndexes, subdirectory));
}

Value OPNALIASOLD(const Value& alias, const Value& exclusive, const Value& useIndexes,
                  const Value& subdirectory) {
  ProcScope scope("OPNALIASOLD", 1);
  const std::string upper = upperAscii(textOr(alias));
  // Only the exact text with one trailing blank takes this path, and it opens exclusively.
  if (upper == "INDEXDEF ")
    return OPNDBF({Value::text("indexdef"), Value::logical(true), Value::text("indexdef")});
  AliasRequest request;
  request.openAlias = upper;
  request.key = upper;
  request.shownAlias = upper;
  request.serverOnlyRule = false;
  request.clearFilter = true;
  return Value::logical(openByAlias(request, exclusive, useIndexes, subdirectory));
}

Value OPNDBF(const ValueArray& args) {
  ProcScope scope("OPNDBF", 1);
  const Value& file = argument(args, 0);
  // The file name doubles as the alias when argument 7 is absent or nil.
  const Value& alias = args.size() >= 8 && !argument(args, 7).isNil() ? argument(args, 7) : file;
  if (const int area = openAreaOf(textOr(alias))) {
    selectArea(area);
    return Value::logical(true);
  }
  // In xBase, area 0 selects the lowest free work area.
  DBSELECTAREA(Value::text("0"));
  // An exclusive argument of true means a non-shared open.
  const Value shared = Value::logical(!isTrue(argument(args, 1)));
  const Value openAlias = args.size() >= 8 ? argument(args, 7) : Value();
  bool opened = false;
  for (int attempt = 0; attempt < kOpenAttempts && !opened; ++attempt) {
    DBUSEAREA(Value::logical(false), Value(), file, openAlias, shared, Value::logical(false));
    opened = !isTrue(NETERR()) && isTrue(USED());
    if (!opened) INKEY(1.0);
  }
  if (!opened) return Value::logical(false);
  // The order list is cleared only when the call could name index files.
  if (args.size() >= 3) {
    ORDLISTCLEAR();
    for (std::size_t i : indexArguments(args.size())) {
      const Value& bag = args[i];
      // Nil or empty entries, such as cleared slots, are skipped.
      if (bag.isNil() || (bag.isText() && bag.asText().empty())) continue;
      ORDLISTADD(bag);
    }
  }
  return Value::logical(true);
}

Value OPNIDX(const Value& key, const Value& folder) {
  ProcScope scope("OPNIDX", 1);
  // The caller's first-row position is restored at the end.
  const Value remembered = RECNO();
  const std::string wanted = trimRight(textOr(key));
  const std::string prefix = textOr(folder);
  IndexSlots& slots = indexSlots();
  slots.clear();
  bool found = true;
  // Filling stops at an empty IN_NAME, at a missing file (whose slot keeps its name), or when the
  // next row belongs to another alias. For key "ITEMS" with rows ITEMS a, ITEMS b and ORDERS c,
  // two slots are filled.
  for (std::string& slot : slots.names) {
    const std::string name = trimmedField("IN_NAME");
    if (name.empty()) break;
    slot = prefix + name;
    const std::string file = slot + ".NTX";
    if (!isTrue(FILE(Value::text(file)))) {
      STATDSPW(Value::text("Index file " + file + " not found. Try rebuilding index files"), Value::real(1.5, 1, 1));
      found = false;
      break;
    }
    DBSKIP(Value::integer(1));
    if (trimmedField("DB_ALIAS") != wanted) break;
  }
  DBGOTO(remembered);
  return Value::logical(found);
}

void CLOSDATA() {
  ProcScope scope("CLOSDATA", 1);
  DBCLOSEALL();
  // After everything is closed, the notes table is opened again, shared and with its indexes.
  OPNALIAS(Value::text("tvnote"), Value::logical(false), Value::logical(true));
  evalText("UPDALARM()");
}

void CLOSEDATAFILE(const Value& alias) {
  if (const int area = openAreaOf(textOr(alias))) {
    selectArea(area);
    DBCLOSEAREA();
  }
}

namespace {

// Builds a missing index file in the target folder from the definition row's
// key text; a key that does not compile is reported naming the row.
void buildIndexInto(const std::string& table, const std::string& bag, const std::string& alias,
                    const std::string& indexName, const std::string& keyText) {
  // The key is compiled before any file is opened, so a bad key leaves every area as it was.
  CompileResult compiled = compileExpression(keyText);
  if (!compiled.ok()) {
    RuntimeError e = makeError("BASE", gen::SyntaxError, 0, keyText);
    e.description = "Syntax error in the key of index " + indexName + " of " + alias + " (indexdef)";
    e.args = {Value::text(compiled.error)};
    raise(e);
    return;
  }
  // Held by a shared_ptr so the block stays copyable while it owns the compiled key.
  std::shared_ptr<CompiledExpr> key(compiled.expr.release());
  const Value block = Value::block([key](std::span<const Value>) { return key->eval(); });
  const int remembered = currentAreaNumber();
  if (useInFreeArea(Value::text(table))) {
    DBCREATEINDEX(Value::text(bag), Value::text(keyText), block, Value::logical(false));
    DBCLOSEAREA();
  }
  selectArea(remembered);
}

}  // namespace

Value MAKETEMP(const Value& aliasArg) {
  ProcScope scope("MAKETEMP", 1);
  const int remembered = currentAreaNumber();
  const std::string alias = textOr(aliasArg);
  auto finish = [remembered](bool result) {
    selectArea(remembered);
    return Value::logical(result);
  };
  if (openAreaOf(alias)) return finish(false);
  // indexdef is opened exclusively here.
  if (!useInFreeArea(Value::text("indexdef.dbf"), Value::text("indexdef"), Value::logical(true))) return finish(false);
  ORDLISTCLEAR();
  ORDLISTADD(Value::text("indexdef"));
  const int indexdef = currentAreaNumber();
  // An alias without a definition copies nothing and still gives true.
  if (isTrue(DBSEEK(Value::text(upperAscii(alias))))) {
    const std::string target = upperAscii(allTrim(textOr(fieldNamed("PATH"))));
    // A PATH that is the current folder would copy the files onto themselves.
    if (target == upperAscii(CURDIR().asText()) + "\\") {
      DBCLOSEAREA();
      return finish(false);
    }
    const std::string table = target + trimmedField("DB_NAME");
    // The copied files are named by the alias, while a built index opens target plus DB_NAME.
    __COPYFILE(Value::text(alias + ".dbf"), Value::text(target + alias + ".dbf"));
    if (isTrue(FILE(Value::text(alias + ".dbt"))))
      __COPYFILE(Value::text(alias + ".dbt"), Value::text(target + alias + ".dbt"));
    const std::string wanted = upperAscii(trimRight(alias));
    while (upperAscii(trimmedField("DB_ALIAS")) == wanted && !isTrue(EOF_())) {
      const std::string indexName = trimmedField("IN_NAME");
      if (!indexName.empty()) {
        if (isTrue(FILE(Value::text(indexName + ".ntx"))))
          __COPYFILE(Value::text(indexName + ".ntx"), Value::text(target + indexName + ".ntx"));
        else
          buildIndexInto(table, target + indexName, alias, indexName, trimmedField("IN_STR"));
      }
      // Reselects indexdef before the skip so that the walk moves through the definition rows.
      selectArea(indexdef);
      DBSKIP(Value::integer(1));
    }
  }
  selectArea(indexdef);
  DBCLOSEAREA();
  return finish(true);
}

Value NETUSE(const Value& file, const Value& exclusive, const Value& attempts) {
  ProcScope scope("NETUSE", 1);
  // Nil or 0 retries without end. A negative count makes no attempt and gives false. A count of 3
  // makes three tries, pausing after each failed one.
  double left = numberOr(attempts, 0);
  const bool unlimited = left == 0;
  const Value shared = Value::logical(!isTrue(exclusive));
  while (unlimited || left > 0) {
    DBUSEAREA(Value::logical(false), Value(), file, Value(), shared, Value::logical(false));
    if (!isTrue(NETERR())) return Value::logical(true);
    INKEY(1.0);
    left -= 1;
  }
  return Value::logical(false);
}

}  // namespace talvor
