#include "app/impmain.h"

#include <ctime>

#include "app/handle_count.h"
#include "app/korven.h"
#include "app/program_functions.h"
#include "gui/ui.h"
#include "services/runtime.h"

namespace talvor {

namespace {

int currentYear() {
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  return local.tm_year + 1900;
}

}  // namespace

void applyRunSettings() {
  Settings& s = rt().settings;
  s.deleted = true;
  s.confirm = true;
  // The format follows the century setting as it stands when this runs.
  s.dateFormat = s.century ? "dd/mm/yyyy" : "dd/mm/yy";
  s.epoch = currentYear() - 80;
  SETHANDLECOUNT(150);
  s.exclusive = true;
}

void IMPMAIN(const Value& argument) {
  ProcScope scope("IMPMAIN", 1);
  // The reader captures the argument by value.
  scope.variable("ARGUMENT", [argument] { return argument; });
  registerProgramFunctions();
  rt().setPublic("OWND", Value());
  applyRunSettings();
  const int font = ui().createFont(FontSpec{"Arial", 0, -12, true});
  rt().setPublic("OFONTW", Value::integer(font));
  scope.setLine(2);
  KORVEN();
}

}  // namespace talvor
