// Fuzz targets over texts the run-time reads: expressions (lexer, parser and
// evaluator, over a record of a table) and the conversions VAL and CTOD.
#include <string>
#include <string_view>

#include "fuzz/memory_file_system.h"
#include "fuzz/targets.h"
#include "rdd/db_commands.h"
#include "rdd/table_ops.h"
#include "services/conversions.h"
#include "services/expr/expression.h"
#include "services/functions.h"
#include "services/runtime.h"

namespace talvor::fuzz {

namespace {

Value fieldRow(const char* name, const char* type, int len, int dec = 0) {
  return Value::array({Value::text(name), Value::text(type), Value::integer(len), Value::integer(dec)});
}

// A table "t" on a record with a value in every kind of field.
void openRecord() {
  DBCREATE(Value::text("t"), Value::array({fieldRow("NAME", "C", 8), fieldRow("NUM", "N", 8, 2),
                                           fieldRow("DAY", "D", 8), fieldRow("FLAG", "L", 1),
                                           fieldRow("NOTE", "M", 10)}));
  DBUSEAREA(Value::logical(true), Value(), Value::text("t"), Value(), Value::logical(false), Value::logical(false));
  DBAPPEND();
  FIELDPUT(Value::integer(1), Value::text("Name"));
  FIELDPUT(Value::integer(2), Value::real(-12.5, 8, 2));
  FIELDPUT(Value::integer(3), CTOD(Value::text("14/02/12")));
  FIELDPUT(Value::integer(4), Value::logical(true));
  FIELDPUT(Value::integer(5), Value::text("memo"));
}

}  // namespace

void fuzzExpression(const uint8_t* data, std::size_t size) {
  FuzzScope scope;
  rt().settings.dateFormat = "dd/mm/yy";
  openRecord();
  rt().setPublic("CMSG", Value::text("Please Wait.."));
  CompileResult compiled = compileExpression(std::string_view(reinterpret_cast<const char*>(data), size));
  if (compiled.ok()) compiled.expr->eval();
}

// The first byte chooses the date format, the century setting and the epoch;
// the rest is the text given to VAL and CTOD.
void fuzzConversions(const uint8_t* data, std::size_t size) {
  static const char* formats[] = {"dd/mm/yy", "mm/dd/yy", "yy.mm.dd", "dd/mm/yyyy", "yyyy-mm-dd", "dd.mm.yy",
                                  "d/m/y", "mm-dd-yyyy"};
  if (size == 0) return;
  FuzzScope scope;
  Settings& s = rt().settings;
  s.dateFormat = formats[data[0] % 8];
  s.century = (data[0] & 8) != 0;
  s.epoch = 1900 + (data[0] >> 4) * 10;
  const Value text = Value::text(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  const Value number = VAL(text);
  STR(number);
  const Value date = CTOD(text);
  DTOC(date);
}

}  // namespace talvor::fuzz
