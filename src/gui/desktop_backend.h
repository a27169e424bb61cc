// The desktop backend: real windows on an X display, drawn with FLTK.
//
// A modeless dialog (the import's progress dialog) becomes a top-level window at
// the dialog's pixel rectangle with its text controls at their control-unit
// places; it is redrawn only when the program pumps messages (SYSREFRESH). A
// modal dialog (the error dialog, the boxes, the library's button and password
// dialogs) becomes a window laid out from its controls in their order, run until
// one of its buttons, Enter, Esc, an accelerator letter or its close box ends it.
// A notice is a small window that the port closes after its time.
//
// The console screen is not shown here: a program that draws on the console
// runs in a terminal.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "gui/ui_backend.h"

class Fl_Window;
class Fl_Output;

namespace talvor {

class DesktopBackend final : public UiBackend {
 public:
  // Nothing (and `why` says what failed) when no display can be opened.
  static std::unique_ptr<DesktopBackend> open(std::string& why);
  ~DesktopBackend() override;

  bool can(Capability capability) const override { return capability == Capability::Windows; }
  void dialogShown(const Dialog& dialog) override;
  void textShown(const Dialog& dialog, const Control& control, const std::string& text) override;
  void dialogClosed(const Dialog& dialog, int result) override;
  bool pump() override;
  void cursorSet(CursorShape shape) override;
  std::optional<int> answerModal(const Dialog& dialog) override;

 private:
  DesktopBackend() = default;
  void showNotice(const Dialog& dialog);
  void applyCursor(Fl_Window& window) const;

  std::map<int, std::unique_ptr<Fl_Window>> windows_;  // by dialog id
  std::map<int, Fl_Output*> outputs_;                  // by control id, owned by their window
  CursorShape cursor_ = CursorShape::Arrow;
  double lastPump_ = -1;
};

}  // namespace talvor
