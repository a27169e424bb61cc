/*
 * Turns TALVOR_ON_ERROR into an ErrorPolicy, and a policy plus what the error dialog permits into
 * the answer given without asking.
 */
#include "gui/error_policy.h"

#include "gui/ui.h"

#include <cstdlib>
#include <string_view>

namespace talvor {

ErrorPolicy errorPolicyFromEnvironment() {
  const char* value = std::getenv("TALVOR_ON_ERROR");
  const std::string_view v = value ? value : "";
  if (v == "quit") return ErrorPolicy::Quit;
  if (v == "default") return ErrorPolicy::Default;
  if (v == "retry") return ErrorPolicy::Retry;
  return ErrorPolicy::Ask;
}

// Default and Retry apply only where the dialog allows them; anything else becomes Quit.
ErrorChoice unattendedChoice(ErrorPolicy policy, const ErrorDialogSpec& dialogSpec) {
  if (policy == ErrorPolicy::Default && dialogSpec.allowDefault) return ErrorChoice::Default;
  if (policy == ErrorPolicy::Retry && dialogSpec.allowRetry) return ErrorChoice::Retry;
  return ErrorChoice::Quit;
}

}  // namespace talvor
