// The backend that shows nothing and supplies no keys: every dialog takes its
// unattended answer (the first choice; the error dialog's from the policy).
#pragma once

#include "gui/ui_backend.h"

namespace talvor {

class NoneBackend final : public UiBackend {
 public:
  bool can(Capability capability) const override { return capability == Capability::Silent; }
};

}  // namespace talvor
