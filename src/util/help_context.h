// The library's help context: the public _HELP names the help topic that F1
// shows. A prompt or lookup sets its own topic for its length and puts back the
// one before, whatever way it ends.
#pragma once

#include "services/runtime.h"
#include "services/value.h"

namespace talvor {

class HelpContext {
 public:
  // Sets _HELP to `context` when `set` is true; the value before is put back at the end.
  HelpContext(bool set, int context) : saved_(rt().publicValue("_HELP")) {
    if (set) rt().setPublic("_HELP", Value::integer(context));
  }
  ~HelpContext() { rt().setPublic("_HELP", saved_); }
  HelpContext(const HelpContext&) = delete;
  HelpContext& operator=(const HelpContext&) = delete;

 private:
  Value saved_;
};

}  // namespace talvor
