/*
 * Makes each procedure of the utility library callable by name from the expression evaluator. Most
 * entries go through adaptFunction, which turns the procedure's own parameter list into the
 * evaluator's list-of-values form. The two procedures that take their arguments as one list
 * (OPNDBF, REPLGEN) are wrapped in lambdas instead, which copy the evaluator's span into a
 * ValueArray.
 */
#include "util/library_functions.h"

#include "services/expr/expression.h"
#include "services/expr/function_adapter.h"
#include "util/printer_selection.h"
#include "util/record_helpers.h"
#include "util/report_paging.h"
#include "util/semaphores.h"
#include "util/small_utilities.h"
#include "util/statdspw.h"
#include "util/table_opener.h"

namespace talvor {

void registerLibraryFunctions() {
  registerFunction("ADDREC", adaptFunction<&ADDREC>);
  registerFunction("RECLOCK", adaptFunction<&RECLOCK>);
  registerFunction("DELREC", adaptFunction<&DELREC>);
  registerFunction("NETUSE", adaptFunction<&NETUSE>);
  registerFunction("GETREC", adaptFunction<&GETREC>);
  registerFunction("COPYREC", adaptFunction<&COPYREC>);
  registerFunction("UPDREC", adaptFunction<&UPDREC>);
  registerFunction("STATDSPW", adaptFunction<&STATDSPW>);

  registerFunction("OPNALIAS", adaptFunction<&OPNALIAS>);
  registerFunction("OPNALIASOLD", adaptFunction<&OPNALIASOLD>);
  // OPNDBF takes the whole argument list, so the span is copied into a ValueArray, and its result
  // is passed back unchanged.
  registerFunction("OPNDBF", [](std::span<const Value> args) { return OPNDBF(ValueArray(args.begin(), args.end())); });
  registerFunction("OPNIDX", adaptFunction<&OPNIDX>);
  // STRIPSPACE is overloaded, so the cast picks the one-Value form; without it, adaptFunction's
  // template argument could not be deduced.
  registerFunction("STRIPSPACE", adaptFunction<static_cast<Value (*)(const Value&)>(&STRIPSPACE)>);
  registerFunction("CLOSDATA", adaptFunction<&CLOSDATA>);
  registerFunction("CLOSEDATAFILE", adaptFunction<&CLOSEDATAFILE>);
  registerFunction("MAKETEMP", adaptFunction<&MAKETEMP>);

  registerFunction("GETSEM", adaptFunction<&GETSEM>);
  registerFunction("SETSEM", adaptFunction<&SETSEM>);
  registerFunction("IMPDATA", adaptFunction<&IMPDATA>);
  registerFunction("EXPDATA", adaptFunction<&EXPDATA>);

  registerFunction("ROUND5", adaptFunction<&ROUND5>);
  registerFunction("ROUND10", adaptFunction<&ROUND10>);
  registerFunction("ROUNDUP", adaptFunction<&ROUNDUP>);
  registerFunction("ENCRYPTX", adaptFunction<&ENCRYPTX>);
  registerFunction("DECRYPTX", adaptFunction<&DECRYPTX>);
  registerFunction("NMAX", adaptFunction<&NMAX>);
  registerFunction("MAKECOLOR", adaptFunction<&MAKECOLOR>);
  registerFunction("CHKCOLOR", adaptFunction<&CHKCOLOR>);
  registerFunction("TRUE", adaptFunction<&TRUE>);
  registerFunction("FALSE", adaptFunction<&FALSE>);

  // REPLGEN returns nothing, so the lambda hands the evaluator a default-constructed Value as the
  // call's result.
  registerFunction("REPLGEN", [](std::span<const Value> args) {
    REPLGEN(ValueArray(args.begin(), args.end()));
    return Value();
  });
  registerFunction("EJECTPG", adaptFunction<&EJECTPG>);
  registerFunction("PCONTROL", adaptFunction<&PCONTROL>);
  registerFunction("PRESET", adaptFunction<&PRESET>);
  registerFunction("SWAPPRN", adaptFunction<&SWAPPRN>);
  registerFunction("CHNGPRN", adaptFunction<&CHNGPRN>);
}

}  // namespace talvor
