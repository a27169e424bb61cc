#include "gui/desktop_backend.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Browser.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Secret_Input.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <X11/Xatom.h>
// X11 defines CursorShape as a macro; ours is the port's enum.
#undef CursorShape

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <vector>

#include "services/keyboard.h"

namespace talvor {

namespace {

// The library's dialog font: bold, 12 pixels; FLTK's Helvetica is the system's
// nearest sans-serif face.
constexpr Fl_Font kDialogFont = FL_HELVETICA_BOLD;
constexpr int kDialogFontSize = 12;
constexpr int kProgressFontSize = 10;
// Control units of the pack: 13 pixels a row, 8 a column.
constexpr double kControlRowPixels = 13;
constexpr double kControlColPixels = 8;
constexpr int kPadding = 12;
constexpr int kLineHeight = 20;
constexpr int kButtonHeight = 26;
constexpr int kEntryHeight = 24;
constexpr int kListLineHeight = 16;
constexpr int kMaxListLines = 10;
constexpr double kPumpInterval = 0.01;

double monotonicSeconds() { return clock().now(); }

int textWidth(const std::string& text, Fl_Font font, int size) {
  fl_font(font, size);
  int w = 0, h = 0;
  fl_measure(text.c_str(), w, h, 0);
  return w + 16;  // the label's own margins
}

// Buttons on one row of the dialog share a line; everything else is a line of
// its own, in the order the program added it (as the console draws dialogs).
std::vector<std::vector<const Control*>> linesOf(const Dialog& d) {
  std::vector<std::vector<const Control*>> lines;
  const Control* lastButton = nullptr;
  for (const Control& c : d.controls) {
    if (c.kind == ControlKind::Button && lastButton && lastButton->place.row == c.place.row)
      lines.back().push_back(&c);
    else
      lines.push_back({&c});
    lastButton = c.kind == ControlKind::Button ? &c : nullptr;
  }
  return lines;
}

std::string buttonLabel(const std::string& caption) {
  // FLTK underlines the letter after "&" as the pack does; a lone "&" at the end
  // would be lost, so it is doubled.
  if (!caption.empty() && caption.back() == '&') return caption + "&";
  return caption;
}

// The window of a modal run. Its keys: Esc closes, Enter presses the button in
// focus (the default button from anywhere else), a button's accelerator letter
// presses it when no entry field has the focus; Tab and the arrows move the
// focus (FLTK's own navigation).
class ModalWindow : public Fl_Double_Window {
 public:
  ModalWindow(int w, int h, const char* title, const Dialog& dialog)
      : Fl_Double_Window(w, h, title), dialog_(dialog) {}

  void finish(int result, bool commit) {
    if (done_) return;
    done_ = true;
    result_ = result;
    if (commit)
      for (const auto& [control, input] : inputs_) {
        std::string text = input->value();
        if (control->set) {
          const Value old = control->get ? control->get() : Value();
          if (old.isText() && old.asText().size() > text.size()) text.resize(old.asText().size(), ' ');
          control->set(Value::text(text));
        }
      }
  }
  bool done() const { return done_; }
  int result() const { return result_; }
  void addButton(Fl_Button* b, const Control* c) { buttons_.push_back({b, c}); }
  void addInput(const Control* c, Fl_Input* input) { inputs_.push_back({c, input}); }

  int handle(int event) override {
    if (event == FL_KEYBOARD || event == FL_SHORTCUT) {
      const int key = Fl::event_key();
      if (key == FL_Escape) {
        finish(dialog_.closeResult, false);
        return 1;
      }
      if (key == FL_Enter || key == FL_KP_Enter) {
        for (const auto& [button, control] : buttons_)
          if (Fl::focus() == button) {
            finish(control->result, true);
            return 1;
          }
        finish(dialog_.defaultResult, true);
        return 1;
      }
      const bool inEntry = std::any_of(inputs_.begin(), inputs_.end(),
                                       [](const auto& in) { return Fl::focus() == in.second; });
      const char* typed = Fl::event_text();
      if (!inEntry && typed && typed[0] && !typed[1] && !(Fl::event_state() & (FL_CTRL | FL_META))) {
        const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(typed[0])));
        for (const auto& [button, control] : buttons_)
          if (acceleratorOf(control->caption) == letter) {
            finish(control->result, true);
            return 1;
          }
      }
    }
    return Fl_Double_Window::handle(event);
  }

 private:
  const Dialog& dialog_;
  std::vector<std::pair<Fl_Button*, const Control*>> buttons_;
  std::vector<std::pair<const Control*, Fl_Input*>> inputs_;
  bool done_ = false;
  int result_ = 0;
};

// The icon a box shows beside its text: information, warning or stop.
const char* iconOf(DialogRole role) {
  switch (role) {
    case DialogRole::Info: return "i";
    case DialogRole::Alert: return "!";
    case DialogRole::Stop: return "X";
    default: return nullptr;
  }
}

// Lays the dialog's controls out top to bottom in `window` and returns the
// height used; `width` is the inner width available.
int layOutModal(ModalWindow& window, const Dialog& d, int left, int width) {
  int y = kPadding;
  bool seenButtons = false;
  for (const auto& line : linesOf(d)) {
    const Control& first = *line.front();
    switch (first.kind) {
      case ControlKind::Label:
      case ControlKind::Text: {
        const std::string text = first.kind == ControlKind::Label
                                     ? plainCaption(first.caption)
                                     : (first.get && first.get().isText() ? first.get().asText() : "");
        auto* box = new Fl_Box(left, y, width, kLineHeight);
        box->copy_label(text.c_str());
        box->labelfont(kDialogFont);
        box->labelsize(kDialogFontSize);
        box->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
        y += kLineHeight;
        break;
      }
      case ControlKind::List: {
        const int lines = std::clamp(static_cast<int>(first.items.size()), 1, kMaxListLines);
        auto* list = new Fl_Browser(left, y, width, lines * kListLineHeight + 6);
        list->textsize(kDialogFontSize);
        for (const auto& item : first.items) list->add(item.c_str());
        y += lines * kListLineHeight + 6 + 4;
        break;
      }
      case ControlKind::Entry: {
        const std::string value = first.get && first.get().isText() ? first.get().asText() : "";
        std::string trimmed = value;
        while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
        Fl_Input* input = first.masked ? new Fl_Secret_Input(left, y, width, kEntryHeight)
                                       : new Fl_Input(left, y, width, kEntryHeight);
        input->textsize(kDialogFontSize);
        input->value(trimmed.c_str());
        if (!value.empty()) input->maximum_size(static_cast<int>(value.size()));
        window.addInput(&first, input);
        y += kEntryHeight + 4;
        break;
      }
      case ControlKind::Button: {
        if (!seenButtons) y += 6;
        seenButtons = true;
        int x = left;
        for (const Control* c : line) {
          const std::string label = buttonLabel(c->caption);
          const int w = std::max(80, textWidth(plainCaption(c->caption), kDialogFont, kDialogFontSize) + 24);
          auto* b = new Fl_Button(x, y, w, kButtonHeight);
          b->copy_label(label.c_str());
          b->labelfont(kDialogFont);
          b->labelsize(kDialogFontSize);
          b->callback([](Fl_Widget* pressed, void* data) {
            auto* control = static_cast<const Control*>(data);
            static_cast<ModalWindow*>(pressed->window())->finish(control->result, true);
          }, const_cast<Control*>(c));
          window.addButton(b, c);
          x += w + 8;
        }
        y += kButtonHeight + 4;
        break;
      }
    }
  }
  return y + kPadding - 4;
}

// The inner width a modal dialog needs for its texts and button rows.
int widthOf(const Dialog& d) {
  int width = std::max(240, textWidth(d.title, kDialogFont, kDialogFontSize) + 60);
  for (const auto& line : linesOf(d)) {
    const Control& first = *line.front();
    int w = 0;
    if (first.kind == ControlKind::Label) w = textWidth(plainCaption(first.caption), kDialogFont, kDialogFontSize);
    if (first.kind == ControlKind::List)
      for (const auto& item : first.items) w = std::max(w, textWidth(item, FL_HELVETICA, kDialogFontSize) + 30);
    if (first.kind == ControlKind::Entry) w = std::max(first.place.width, 200);
    if (first.kind == ControlKind::Button) {
      w = -8;
      for (const Control* c : line)
        w += std::max(80, textWidth(plainCaption(c->caption), kDialogFont, kDialogFontSize) + 24) + 8;
    }
    width = std::max(width, w);
  }
  return std::min(width, 900);
}

// The window's buttons, their captions joined by tabs, as the X property
// _TALVOR_BUTTONS: what automation and screen readers can ask of a window whose
// buttons are drawn inside it.
void describeButtons(Fl_Window& window, const Dialog& d) {
  std::string captions;
  for (const Control* b : d.buttons()) captions += (captions.empty() ? "" : "\t") + b->caption;
  const Atom property = XInternAtom(fl_display, "_TALVOR_BUTTONS", False);
  XChangeProperty(fl_display, fl_xid(&window), property, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(captions.data()), static_cast<int>(captions.size()));
  XFlush(fl_display);
}

}  // namespace

std::unique_ptr<DesktopBackend> DesktopBackend::open(std::string& why) {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) {
    why = "DISPLAY is not set";
    return nullptr;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    why = std::string("cannot open display \"") + name + "\"";
    return nullptr;
  }
  fl_open_display(display);
  Fl::scheme("gtk+");
  Fl::visible_focus(1);
  return std::unique_ptr<DesktopBackend>(new DesktopBackend());
}

DesktopBackend::~DesktopBackend() {
  outputs_.clear();
  for (auto& [id, window] : windows_) window->hide();
  windows_.clear();
  Fl::check();
}

void DesktopBackend::applyCursor(Fl_Window& window) const {
  window.cursor(cursor_ == CursorShape::Wait ? FL_CURSOR_WAIT : FL_CURSOR_DEFAULT);
}

void DesktopBackend::dialogShown(const Dialog& d) {
  if (d.modal) return;
  if (d.role == DialogRole::Notice) return showNotice(d);
  const DialogRect px = dialogPixels(d.units);
  auto window = std::make_unique<Fl_Double_Window>(px.left, px.top, std::max(px.right - px.left, 100),
                                                   std::max(px.bottom - px.top, 40));
  window->copy_label(d.title.c_str());
  window->xclass("talvor");
  // The close box (or Esc) removes the window; the program goes on without it.
  window->callback([](Fl_Widget* w, void*) { w->hide(); });
  for (const Control& c : d.controls) {
    if (c.kind != ControlKind::Text && c.kind != ControlKind::Label) continue;
    const int x = static_cast<int>(c.place.col * kControlColPixels);
    const int y = static_cast<int>(c.place.row * kControlRowPixels);
    if (c.kind == ControlKind::Label) {
      auto* box = new Fl_Box(x, y, std::max(c.place.width, 100), std::max(c.place.height, kLineHeight));
      box->copy_label(plainCaption(c.caption).c_str());
      box->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
      continue;
    }
    // A read-only, bordered single line that scrolls; the font fits its height.
    auto* out = new Fl_Output(x, y, std::max(c.place.width, 20), std::max(c.place.height, 12));
    out->box(FL_THIN_DOWN_BOX);
    out->textsize(kProgressFontSize);
    out->clear_visible_focus();
    outputs_[c.id] = out;
  }
  window->end();
  applyCursor(*window);
  window->show();
  Fl::check();
  windows_[d.id] = std::move(window);
}

void DesktopBackend::showNotice(const Dialog& d) {
  int width = std::max(200, textWidth(d.title, kDialogFont, kDialogFontSize) + 60);
  int lines = 0;
  for (const Control& c : d.controls)
    if (c.kind == ControlKind::Label) {
      width = std::max(width, textWidth(plainCaption(c.caption), kDialogFont, kDialogFontSize) + 2 * kPadding);
      ++lines;
    }
  const int height = std::max(lines, 1) * kLineHeight + 2 * kPadding;
  auto window = std::make_unique<Fl_Double_Window>(width, height);
  window->copy_label(d.title.c_str());
  window->xclass("talvor");
  int y = kPadding;
  for (const Control& c : d.controls) {
    if (c.kind != ControlKind::Label) continue;
    auto* box = new Fl_Box(kPadding, y, width - 2 * kPadding, kLineHeight);
    box->copy_label(plainCaption(c.caption).c_str());
    box->labelfont(kDialogFont);
    box->labelsize(kDialogFontSize);
    y += kLineHeight;
  }
  window->end();
  window->position((Fl::w() - width) / 2, (Fl::h() - height) / 2);
  window->show();
  Fl::flush();
  Fl::check();
  windows_[d.id] = std::move(window);
}

void DesktopBackend::textShown(const Dialog&, const Control& control, const std::string& text) {
  auto it = outputs_.find(control.id);
  if (it == outputs_.end()) return;
  // Shown from its first character; drawn at the next pump.
  it->second->value(text.c_str());
  it->second->position(0, 0);
}

void DesktopBackend::dialogClosed(const Dialog& d, int) {
  auto it = windows_.find(d.id);
  if (it == windows_.end()) return;
  for (const Control& c : d.controls) outputs_.erase(c.id);
  it->second->hide();
  windows_.erase(it);
  Fl::check();
}

bool DesktopBackend::pump() {
  // The program may pump after every line it reads; the window is served at
  // most every 10 ms, which keeps it live at no measurable cost.
  const double now = monotonicSeconds();
  if (now - lastPump_ < kPumpInterval && now >= lastPump_) return true;
  lastPump_ = now;
  Fl::check();
  return true;
}

void DesktopBackend::cursorSet(CursorShape shape) {
  cursor_ = shape;
  for (auto& [id, window] : windows_) applyCursor(*window);
  Fl::check();
}

std::optional<int> DesktopBackend::answerModal(const Dialog& d) {
  if (d.role == DialogRole::Notice) return std::nullopt;
  const char* icon = iconOf(d.role);
  const int iconWidth = icon ? 48 : 0;
  const int inner = widthOf(d);
  ModalWindow window(inner + 2 * kPadding + iconWidth, 100, nullptr, d);
  window.copy_label(d.title.c_str());
  window.xclass("talvor");
  if (icon) {
    auto* box = new Fl_Box(kPadding, kPadding, 36, 36, icon);
    box->box(FL_ROUND_UP_BOX);
    box->labelfont(FL_TIMES_BOLD);
    box->labelsize(28);
    box->color(d.role == DialogRole::Info ? FL_WHITE : d.role == DialogRole::Alert ? FL_YELLOW : FL_RED);
    box->labelcolor(d.role == DialogRole::Info ? FL_BLUE : d.role == DialogRole::Alert ? FL_BLACK : FL_WHITE);
  }
  const int height = std::max(layOutModal(window, d, kPadding + iconWidth, inner), icon ? 60 : 0);
  window.end();
  window.size(window.w(), height);
  window.position((Fl::w() - window.w()) / 2, (Fl::h() - height) / 2);
  window.callback([](Fl_Widget* w, void*) {
    auto* modal = static_cast<ModalWindow*>(w);
    modal->finish(-1, false);
  });
  window.cursor(FL_CURSOR_DEFAULT);
  window.set_modal();
  window.show();
  describeButtons(window, d);
  while (!window.done() && window.shown()) Fl::wait();
  window.hide();
  Fl::check();
  int result = window.done() ? window.result() : d.closeResult;
  if (result == -1) result = d.closeResult;  // the close box
  return result;
}

}  // namespace talvor
