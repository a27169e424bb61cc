/*
 * Keeps the model behind the UI port: dialogs, their controls and fonts sit in maps keyed by ids
 * drawn from one counter, and every change that affects what is shown is passed on to the backend.
 * A dialog is created, filled with controls, then either activated modelessly or run modally.
 * runModal takes a preset answer first, then the backend's own answer, and otherwise runs the
 * dialog on the console; in each case it removes the dialog afterwards. Message boxes, the timed
 * notice and the error dialog are built from labels and buttons on top of these calls. The
 * run-time holds one Ui, made lazily from the environment, and the uppercase functions forward to
 * it.
 */
#include "gui/ui.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "gui/desktop_backend.h"
#include "gui/none_backend.h"
#include "gui/terminal_backend.h"
#include "services/keyboard.h"
#include "services/runtime.h"

namespace talvor {

// Division truncates toward zero, so a negative unit shrinks in magnitude as well; a left of 10
// gives 790 / 10 = 79.
DialogRect dialogPixels(const DialogRect& u) {
  // Integer arithmetic keeps the truncation exact (6 * 15.1 = 90.6 -> 90).
  return DialogRect{u.top * 151 / 10, u.left * 79 / 10, u.bottom * 151 / 10, u.right * 79 / 10};
}

const Control* Dialog::control(int controlId) const {
  for (const auto& c : controls)
    if (c.id == controlId) return &c;
  return nullptr;
}

Control* Dialog::control(int controlId) {
  for (auto& c : controls)
    if (c.id == controlId) return &c;
  return nullptr;
}

std::vector<const Control*> Dialog::buttons() const {
  std::vector<const Control*> out;
  for (const auto& c : controls)
    if (c.kind == ControlKind::Button) out.push_back(&c);
  return out;
}

// A '&' is dropped and the character after it is kept as it is, so "Save &As" gives "Save As",
// "a&&b" gives "a&b", and a '&' at the very end stays.
std::string plainCaption(const std::string& caption) {
  std::string out;
  for (std::size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == '&' && i + 1 < caption.size()) ++i;
    out.push_back(caption[i]);
  }
  return out;
}

// Only the first '&' counts, and the letter is upper-cased so it can be compared with an
// upper-cased key: "&Quit" gives 'Q', while "See Error.log file" gives 0, meaning no accelerator.
char acceleratorOf(const std::string& caption) {
  const auto amp = caption.find('&');
  if (amp == std::string::npos || amp + 1 >= caption.size()) return 0;
  return static_cast<char>(std::toupper(static_cast<unsigned char>(caption[amp + 1])));
}

int UiBackend::pollKey() { return kNoMoreKeys; }

std::vector<std::string> errorDialogButtons(const ErrorDialogSpec& dialogSpec) {
  std::vector<std::string> buttons{"&Quit"};
  if (dialogSpec.allowRetry) buttons.emplace_back("&Retry");
  if (dialogSpec.allowDefault) buttons.emplace_back("&Default");
  buttons.emplace_back("See Error.log file");
  return buttons;
}

Ui::Ui(std::shared_ptr<UiBackend> backend, ErrorPolicy policy)
    : backend_(std::move(backend)), policy_(policy) {
  // Keys typed on the backend reach the run-time's keyboard queue; the source
  // outlives neither the backend nor this port.
  setKeySource([weak = std::weak_ptr<UiBackend>(backend_)] {
    // Holding only a weak pointer means the key source never keeps a replaced backend alive; once
    // that backend is gone, the source reports that no keys can ever come.
    auto shared = weak.lock();
    return shared ? shared->pollKey() : kNoMoreKeys;
  });
}

Ui::~Ui() { closeAll(); }

// A linear search that ignores repeats keeps classes_ in the order of first creation.
void Ui::noteClass(const char* name) {
  for (const auto& c : classes_)
    if (c == name) return;
  classes_.emplace_back(name);
}

int Ui::createDialog(std::string title, DialogRect units, DialogRole role) {
  noteClass("DIALOG");
  // Dialogs, controls and fonts share nextId_, so an id names one object of one kind; dialogs_[id]
  // default-constructs the new entry.
  const int id = nextId_++;
  Dialog& d = dialogs_[id];
  d.id = id;
  d.title = std::move(title);
  d.units = units;
  d.role = role;
  return id;
}

Dialog* Ui::dialog(int id) {
  auto it = dialogs_.find(id);
  return it == dialogs_.end() ? nullptr : &it->second;
}

int Ui::addControl(int dialogId, Control control) {
  Dialog* d = dialog(dialogId);
  // An unknown dialog gets no control, and 0 is returned because no real id is ever 0 (the counter
  // starts at 1).
  if (!d) return 0;
  switch (control.kind) {
    case ControlKind::Text: noteClass("TEXTCONTROL"); break;
    case ControlKind::Label: noteClass("SAY"); break;
    case ControlKind::Entry: noteClass("GET"); break;
    case ControlKind::Button: noteClass("BUTTON"); break;
    case ControlKind::List: noteClass("LISTBOX"); break;
  }
  control.id = nextId_++;
  // This reverse map is how refresh() finds the dialog that owns a control from the control id
  // alone.
  controlDialog_[control.id] = dialogId;
  d->controls.push_back(std::move(control));
  return d->controls.back().id;
}

int Ui::createTextControl(int dialogId, int row, int col, int widthPx, int heightPx,
                          std::function<std::string()> read) {
  Control c;
  c.kind = ControlKind::Text;
  c.place = ControlPlace{double(row), double(col), widthPx, heightPx};
  // A text control made without a reader shows an empty text instead of calling an empty function.
  c.get = [read = std::move(read)] { return Value::text(read ? read() : std::string()); };
  return addControl(dialogId, std::move(c));
}

void Ui::activate(int dialogId, bool centred) {
  Dialog* d = dialog(dialogId);
  // A second activation of a shown dialog does nothing, so the backend hears dialogShown once.
  if (!d || d->shown) return;
  d->shown = true;
  d->centred = centred;
  backend_->dialogShown(*d);
  // Text controls are refreshed only after dialogShown, so the backend already knows the dialog
  // when textShown arrives.
  for (const auto& c : d->controls)
    if (c.kind == ControlKind::Text) refresh(c.id);
}

void Ui::refresh(int controlId) {
  auto owner = controlDialog_.find(controlId);
  // Each guard returns silently, so refreshing a removed control, a hidden dialog or a control
  // without a getter is harmless; a non-text value is shown as empty text.
  if (owner == controlDialog_.end()) return;
  Dialog* d = dialog(owner->second);
  if (!d || !d->shown) return;
  const Control* c = d->control(controlId);
  if (!c || !c->get) return;
  const Value v = c->get();
  backend_->textShown(*d, *c, v.isText() ? v.asText() : std::string());
}

void Ui::end(int dialogId) {
  if (!dialog(dialogId)) return;
  // A modeless close reports result 0, then the pump lets the backend handle what the close
  // caused.
  remove(dialogId, 0);
  sysRefresh();
}

void Ui::remove(int dialogId, int result) {
  auto it = dialogs_.find(dialogId);
  if (it == dialogs_.end()) return;
  // The dialog is moved out and erased before the backend is told, and its control ids leave
  // controlDialog_, so a later refresh() of those ids finds nothing.
  const Dialog d = std::move(it->second);
  dialogs_.erase(it);
  for (const auto& c : d.controls) controlDialog_.erase(c.id);
  if (d.shown) backend_->dialogClosed(d, result);
}

int Ui::runModal(int dialogId, bool centred) {
  Dialog* d = dialog(dialogId);
  if (!d) return 0;
  d->shown = true;
  d->centred = centred;
  d->modal = true;
  backend_->dialogShown(*d);
  int result = 0;
  // The preset answer (set by errorDialog under a non-Ask policy) wins, so neither the backend nor
  // the console is asked; a backend that returns nullopt leaves the dialog to the console run.
  if (d->answeredBy)
    result = *d->answeredBy;
  else if (auto answer = backend_->answerModal(*d))
    result = *answer;
  else
    result = runOnConsole(*d);
  // The result reaches the backend through dialogClosed before it is returned.
  remove(dialogId, result);
  return result;
}

void Ui::closeAll() {
  for (auto& [id, d] : dialogs_)
    if (d.shown) backend_->dialogClosed(d, 0);
  dialogs_.clear();
  controlDialog_.clear();
}

bool Ui::sysRefresh() { return backend_->pump(); }

void Ui::setCursor(CursorShape shape) { backend_->cursorSet(shape); }

int Ui::createFont(FontSpec dialogSpec) {
  noteClass("FONT");
  const int id = nextId_++;
  fonts_[id] = std::move(dialogSpec);
  return id;
}

const FontSpec* Ui::font(int id) const {
  auto it = fonts_.find(id);
  return it == fonts_.end() ? nullptr : &it->second;
}

namespace {

Control label(std::string text, double row) {
  Control c;
  c.kind = ControlKind::Label;
  c.caption = std::move(text);
  c.place.row = row;
  return c;
}

Control button(std::string caption, int result, double row) {
  Control c;
  c.kind = ControlKind::Button;
  c.caption = std::move(caption);
  c.result = result;
  c.place.row = row;
  return c;
}

// The lines of a text: a box shows each line break as a new line.
std::vector<std::string> linesOf(const std::string& text) {
  // Starting with one empty line means an empty text still yields one line, and a trailing newline
  // yields a trailing empty line.
  std::vector<std::string> lines(1);
  for (char ch : text) {
    if (ch == '\n')
      lines.emplace_back();
    else if (ch != '\r')
      lines.back().push_back(ch);
  }
  return lines;
}

}  // namespace

int Ui::messageBox(DialogRole role, const std::string& title, const std::string& text) {
  const int id = createDialog(title, {}, role);
  Dialog* d = dialog(id);
  d->message = text;
  double row = 0;
  // Each line becomes a label on its own row; the OK button goes at row n + 1, leaving one empty
  // row below n lines of text.
  for (auto& line : linesOf(text)) addControl(id, label(std::move(line), row++));
  if (role != DialogRole::Notice) addControl(id, button("OK", 1, row + 1));
  // With default, close and unattended results all 1, Enter, Esc and an unanswered run all give
  // the same answer; a Notice has no button at all.
  d->defaultResult = d->closeResult = d->unattendedResult = 1;
  return id;
}

void Ui::msgInfo(const std::string& text, const std::string& title) {
  runModal(messageBox(DialogRole::Info, title, text));
}

void Ui::msgAlert(const std::string& text, const std::string& title) {
  runModal(messageBox(DialogRole::Alert, title, text));
}

void Ui::stopBox(const std::string& text, const std::string& title) {
  runModal(messageBox(DialogRole::Stop, title, text));
}

void Ui::msgWait(const std::string& text, const std::string& title, double seconds) {
  const int id = messageBox(DialogRole::Notice, title, text);
  dialog(id)->seconds = seconds;
  activate(id, true);
  // A Notice is painted directly rather than run modally. The focus is 0, and control 0 is always
  // a label (linesOf yields at least one line), so nothing is highlighted.
  const Painted painted = paintOnConsole(*dialog(id), 0);
  clock().sleepFor(seconds);
  // The cells under the notice are put back before the dialog leaves the model; remove() then
  // tells the backend, since activate() marked the notice shown.
  unpaint(painted);
  remove(id, 0);
}

ErrorChoice Ui::errorDialog(const ErrorDialogSpec& request, const std::function<void()>& seeLog) {
  for (;;) {
    // Each round builds a fresh dialog, because runModal removes the one it ran.
    const int id = createDialog("Error", {}, DialogRole::Error);
    Dialog* d = dialog(id);
    d->message = request.messageLine;
    addControl(id, label("   Error description: " + request.messageLine, 0));
    addControl(id, label("&Stack List", 1));
    Control stack;
    stack.kind = ControlKind::List;
    stack.items = request.stackLines;
    stack.place.row = 2;
    addControl(id, std::move(stack));
    for (const auto& caption : errorDialogButtons(request)) {
      const ErrorChoice c = caption == "&Quit"    ? ErrorChoice::Quit
                            : caption == "&Retry" ? ErrorChoice::Retry
                            : caption == "&Default" ? ErrorChoice::Default
                                                    : ErrorChoice::SeeLog;
      // All buttons share row 10, so the console layout puts them on one line.
      addControl(id, button(caption, static_cast<int>(c), 10));
    }
    d->defaultResult = d->closeResult = static_cast<int>(ErrorChoice::Quit);
    d->unattendedResult = static_cast<int>(unattendedChoice(policy_, request));
    // Under a non-Ask policy the unattended answer is preset, so runModal asks nobody.
    if (policy_ != ErrorPolicy::Ask) d->answeredBy = d->unattendedResult;
    auto choice = static_cast<ErrorChoice>(runModal(id));
    // An answer the request does not allow, from the policy or from a backend, falls back to Quit.
    if (choice == ErrorChoice::Retry && !request.allowRetry) choice = ErrorChoice::Quit;
    if (choice == ErrorChoice::Default && !request.allowDefault) choice = ErrorChoice::Quit;
    if (choice != ErrorChoice::SeeLog) return choice;
    // After the log is shown the loop builds the dialog again, so the user returns to the same
    // question.
    if (seeLog) seeLog();
  }
}

namespace {

// The run-time component holds an empty pointer until ui() first fills it.
struct UiSlot {
  std::unique_ptr<Ui> ui;
};

}  // namespace

Ui& ui() {
  UiSlot& slot = rt().component<UiSlot>();
  if (!slot.ui) slot.ui = std::make_unique<Ui>(backendFromEnvironment(), errorPolicyFromEnvironment());
  return *slot.ui;
}

Ui& useUiBackend(std::unique_ptr<UiBackend> backend, ErrorPolicy policy) {
  UiSlot& slot = rt().component<UiSlot>();
  // The old Ui is destroyed first, so its shown dialogs are closed on its own backend before the
  // new Ui sets its key source.
  slot.ui.reset();
  slot.ui = std::make_unique<Ui>(std::move(backend), policy);
  return *slot.ui;
}

std::unique_ptr<UiBackend> backendFromEnvironment() {
  const char* name = std::getenv("TALVOR_UI");
  const std::string_view chosen = name ? name : "";
  if (chosen == "none") return std::make_unique<NoneBackend>();
  // Unset: windows when a display is there and nobody sits at a terminal (a
  // program started from a desktop), the terminal otherwise.
  const bool displayThere = (std::getenv("DISPLAY") && *std::getenv("DISPLAY")) ||
                            (std::getenv("WAYLAND_DISPLAY") && *std::getenv("WAYLAND_DISPLAY"));
  if (chosen == "desktop" || (chosen.empty() && displayThere && !isatty(STDIN_FILENO))) {
    std::string why;
    // When a desktop window cannot be opened, the reason is printed and the terminal is used; any
    // TALVOR_UI value other than "none" or "desktop" also ends at the terminal.
    if (auto desktop = DesktopBackend::open(why)) return desktop;
    std::fprintf(stderr, "talvor: no desktop window can be shown (%s); using the terminal\n", why.c_str());
  }
  return std::make_unique<TerminalBackend>();
}

// Each of these functions creates the run-time's Ui on first use through ui().
bool SYSREFRESH() { return ui().sysRefresh(); }
void CURSORWAIT() { ui().setCursor(CursorShape::Wait); }
void CURSORARROW() { ui().setCursor(CursorShape::Arrow); }
void MSGINFO(const std::string& text, const std::string& title) { ui().msgInfo(text, title); }
void MSGALERT(const std::string& text, const std::string& title) { ui().msgAlert(text, title); }
void MSGWAIT(const std::string& text, const std::string& title, double seconds) {
  ui().msgWait(text, title, seconds);
}

}  // namespace talvor
