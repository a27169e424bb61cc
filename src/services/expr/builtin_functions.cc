// The run-time's functions as expressions call them: adapters from an argument
// list to the command-level functions of services/functions.h, and the record
// functions answered through the field scope.
#include <cstddef>
#include <span>
#include <string>
#include <utility>

#include "services/expr/field_scope.h"
#include "services/expr/function_adapter.h"
#include "services/expr/function_table.h"
#include "services/functions.h"

namespace talvor::expr {

namespace {

// Without a field scope, RECNO gives 0 with display width 7; otherwise it gives the record number
// of the current work area.
Value recnoFn(std::span<const Value>) {
  FieldScope* fields = fieldScope();
  if (!fields) return Value::integer(0, 7);
  return fields->recno(fields->currentArea());
}

// Without a field scope, DELETED is false; otherwise it gives the deleted mark of the current work
// area's record.
Value deletedFn(std::span<const Value>) {
  FieldScope* fields = fieldScope();
  return Value::logical(fields && fields->deleted(fields->currentArea()));
}

}  // namespace

// Registers each name with its callable. adaptFunction passes on as many written arguments as the
// function declares and NIL for those not written; any extra ones never reach the function. So
// STR(n) reaches STR with NIL width and decimals, and DATE(x) ignores x. RECNO and DELETED take
// the span directly, because they read the field scope rather than their arguments.
void addBuiltinFunctions() {
  addFunction("RECNO", recnoFn);
  addFunction("DELETED", deletedFn);
  addFunction("STR", adaptFunction<&STR>);
  addFunction("STRZERO", adaptFunction<&STRZERO>);
  addFunction("VAL", adaptFunction<&VAL>);
  addFunction("SUBSTR", adaptFunction<&SUBSTR>);
  addFunction("LEFT", adaptFunction<&LEFT>);
  addFunction("RIGHT", adaptFunction<&RIGHT>);
  addFunction("UPPER", adaptFunction<&UPPER>);
  addFunction("LOWER", adaptFunction<&LOWER>);
  addFunction("TRIM", adaptFunction<&TRIM>);
  addFunction("RTRIM", adaptFunction<&RTRIM>);
  addFunction("LTRIM", adaptFunction<&LTRIM>);
  addFunction("ALLTRIM", adaptFunction<&ALLTRIM>);
  addFunction("PADR", adaptFunction<&PADR>);
  addFunction("PADL", adaptFunction<&PADL>);
  addFunction("SPACE", adaptFunction<&SPACE>);
  addFunction("REPLICATE", adaptFunction<&REPLICATE>);
  addFunction("CHR", adaptFunction<&CHR>);
  addFunction("ASC", adaptFunction<&ASC>);
  addFunction("AT", adaptFunction<&AT>);
  addFunction("DTOS", adaptFunction<&DTOS>);
  addFunction("DTOC", adaptFunction<&DTOC>);
  addFunction("CTOD", adaptFunction<&CTOD>);
  addFunction("YEAR", adaptFunction<&YEAR>);
  addFunction("MONTH", adaptFunction<&MONTH>);
  addFunction("DAY", adaptFunction<&DAY>);
  addFunction("DATE", adaptFunction<&DATE>);
  addFunction("EMPTY", adaptFunction<&EMPTY>);
  addFunction("INT", adaptFunction<&INT>);
  addFunction("ROUND", adaptFunction<&ROUND>);
  addFunction("ABS", adaptFunction<&ABS>);
  addFunction("LEN", adaptFunction<&LEN>);
  addFunction("VALTYPE", adaptFunction<&VALTYPE>);
  addFunction("SETCOLOR", adaptFunction<&SETCOLOR>);
  addFunction("ISCOLOR", adaptFunction<&ISCOLOR>);
}

}  // namespace talvor::expr
