// What a UI backend does: it draws what the port holds (ui_model.h, the console
// screen) and supplies keys. The port keeps every dialog, control and browse;
// the import asks a backend what it can do (a capability), never which one it is.
#pragma once

#include <optional>
#include <string>

#include "gui/ui_model.h"

namespace talvor {

class Screen;

enum class Capability {
  // Output goes to the terminal as lines on stderr, so the program may add its
  // own report lines there (the import's run summary).
  LineReport,
  // Nothing is shown at all: whatever the user must learn goes to stderr.
  Silent,
  // Dialogs are real windows on a desktop: a file the user should read is
  // opened with the desktop's viewer.
  Windows,
};

class UiBackend {
 public:
  virtual ~UiBackend() = default;
  virtual bool can(Capability capability) const { return false; }

  virtual void dialogShown(const Dialog& dialog) {}
  // A text control of a shown dialog displays this text (from its first character).
  virtual void textShown(const Dialog& dialog, const Control& control, const std::string& text) {}
  // `result` is the answer of a modal run (0 for a modeless dialog).
  virtual void dialogClosed(const Dialog& dialog, int result) {}
  // Handles waiting window messages; false when a quit request was met.
  virtual bool pump() { return true; }
  virtual void cursorSet(CursorShape shape) {}

  // A backend that answers a modal dialog its own way (a line prompt, a test's
  // script) returns the result; nothing lets the port run the dialog on the
  // console with the keys the backend supplies.
  virtual std::optional<int> answerModal(const Dialog& dialog) { return std::nullopt; }

  // The console changed; a backend that shows it draws it now.
  virtual void screenChanged(const Screen& screen) {}
  // Whether the console is being shown (the terminal once something was drawn).
  virtual bool consoleShown() const { return false; }

  // The next key the user typed: 0 when none is waiting, kNoMoreKeys when none
  // can ever come.
  virtual int pollKey();
};

}  // namespace talvor
