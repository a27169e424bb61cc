// The UI port: the model of everything the import and the utility library show
// (dialogs and their controls, boxes, notices, the error dialog, the console
// screen) and the one modal run that answers every dialog. Backends draw the
// model and supply keys (ui_backend.h).
//
// The run-time holds one Ui (ui()); its backend is chosen by TALVOR_UI
// ("terminal", the default, or "none") unless a test installs its own with
// useUiBackend(). rt().reset() drops it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gui/error_policy.h"
#include "gui/screen.h"
#include "gui/ui_backend.h"

namespace talvor {

struct FontSpec {
  std::string face;
  int width = 0;
  int height = 0;  // negative: a character height in pixels
  bool bold = false;
};

// The error dialog's answers (button results). SeeLog is the "See Error.log
// file" button, which leaves the dialog open.
enum class ErrorChoice { Quit, Retry, Default, SeeLog };

struct ErrorDialogSpec {
  std::string messageLine;
  std::vector<std::string> stackLines;  // "Called from NAME(LINE)", innermost first
  bool allowRetry = false;
  bool allowDefault = false;
};

// The buttons of an error dialog, in their order: "&Quit", "&Retry" when retry is
// allowed, "&Default" when a default is allowed, "See Error.log file".
std::vector<std::string> errorDialogButtons(const ErrorDialogSpec& dialogSpec);

class Ui {
 public:
  Ui(std::shared_ptr<UiBackend> backend, ErrorPolicy policy);
  ~Ui();
  Ui(const Ui&) = delete;
  Ui& operator=(const Ui&) = delete;

  UiBackend& backend() { return *backend_; }
  bool can(Capability capability) const { return backend_->can(capability); }
  ErrorPolicy errorPolicy() const { return policy_; }

  // A dialog from its title and rectangle; nothing is shown before activate()
  // or runModal().
  int createDialog(std::string title, DialogRect units, DialogRole role = DialogRole::Plain);
  Dialog* dialog(int id);
  // Adds a control to a dialog; returns its id (0 when the dialog does not exist).
  int addControl(int dialog, Control control);
  // A read-only text control bound to a variable through `read`: every refresh
  // calls it again.
  int createTextControl(int dialog, int row, int col, int widthPx, int heightPx,
                        std::function<std::string()> read);
  // Shows the dialog and its controls and returns at once (modeless).
  void activate(int dialog, bool centred = false);
  // Reads the control's variable again and shows it.
  void refresh(int control);
  // Close request plus message pump: the dialog is removed.
  void end(int dialog);
  // Shows the dialog modally until a button ends it, then removes it. Returns
  // the button's result: the close result for Esc, the unattended result when
  // nobody can answer.
  int runModal(int dialog, bool centred = true);

  bool sysRefresh();
  void setCursor(CursorShape shape);

  int createFont(FontSpec dialogSpec);
  const FontSpec* font(int id) const;

  void msgInfo(const std::string& text, const std::string& title);
  void msgAlert(const std::string& text, const std::string& title);
  void stopBox(const std::string& text, const std::string& title);
  // Shows a self-closing notice and blocks for `seconds` on the run-time's clock.
  void msgWait(const std::string& text, const std::string& title, double seconds);

  // Runs the modal error dialog until a choice other than "See Error.log file" is
  // made; that button calls `seeLog` and leaves the dialog open. Under a policy
  // other than Ask the policy answers without asking.
  ErrorChoice errorDialog(const ErrorDialogSpec& dialogSpec, const std::function<void()>& seeLog);

  // The console screen; call screenChanged() after drawing into it.
  Screen& screen() { return screen_; }
  void screenChanged() { backend_->screenChanged(screen_); }

  // The names of the object kinds created so far, in the order of first creation.
  const std::vector<std::string>& classesInUse() const { return classes_; }
  void noteClass(const char* name);

 private:
  // A dialog drawn on the console and what was under it.
  struct Painted {
    ScreenRect rect;
    std::string under;
  };
  int messageBox(DialogRole role, const std::string& title, const std::string& text);
  int runOnConsole(Dialog& dialog);
  Painted paintOnConsole(const Dialog& dialog, int focus);
  void unpaint(const Painted& painted);
  void closeAll();
  // Takes the dialog out of the model and tells the backend it closed.
  void remove(int dialog, int result);

  std::shared_ptr<UiBackend> backend_;
  ErrorPolicy policy_;
  std::map<int, Dialog> dialogs_;
  std::map<int, int> controlDialog_;  // control id -> dialog id
  std::map<int, FontSpec> fonts_;
  std::vector<std::string> classes_;
  Screen screen_;
  int nextId_ = 1;
};

// The run-time's UI, created from the environment on first use.
Ui& ui();
// Replaces the run-time's UI with one over `backend`; returns it.
Ui& useUiBackend(std::unique_ptr<UiBackend> backend,
                 ErrorPolicy policy = errorPolicyFromEnvironment());
// The backend that TALVOR_UI names: "none", else the terminal.
std::unique_ptr<UiBackend> backendFromEnvironment();

// The component pack's functions, on the run-time's UI.
bool SYSREFRESH();
void CURSORWAIT();
void CURSORARROW();
void MSGINFO(const std::string& text, const std::string& title = "Information");
void MSGALERT(const std::string& text, const std::string& title = "Alert");
void MSGWAIT(const std::string& text, const std::string& title, double seconds);

}  // namespace talvor
