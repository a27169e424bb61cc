// Makes the program's procedures and the utility library's callable by name
// from expressions (and CLOSDATA's call of UPDALARM find its procedure).
#pragma once

namespace talvor {

// Registers CHKSTRU1X, CHKTYPE, UOMFACTOR, GETREGION and UPDALARM, and the
// library's procedures; may be called more than once.
void registerProgramFunctions();

}  // namespace talvor
