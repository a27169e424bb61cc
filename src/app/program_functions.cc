/*
 * Registers the utility library's procedures, then the program's own, each under its name through
 * an adapter that turns an expression call into a call of the C++ function.
 */
#include "app/program_functions.h"

#include "app/lookups.h"
#include "app/structure_upgrade.h"
#include "services/expr/expression.h"
#include "services/expr/function_adapter.h"
#include "util/library_functions.h"

namespace talvor {

void registerProgramFunctions() {
  registerLibraryFunctions();
  registerFunction("CHKSTRU1X", adaptFunction<&CHKSTRU1X>);
  registerFunction("CHKTYPE", adaptFunction<&CHKTYPE>);
  registerFunction("UOMFACTOR", adaptFunction<&UOMFACTOR>);
  registerFunction("GETREGION", adaptFunction<&GETREGION>);
  registerFunction("UPDALARM", adaptFunction<&UPDALARM>);
}

}  // namespace talvor
