// The version that talvor-import, talvor-demo and talvor-inspect print.
#pragma once

namespace talvor {

inline constexpr const char* kTalvorVersion = "1.0";

}  // namespace talvor
