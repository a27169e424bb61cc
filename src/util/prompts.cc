/*
 * Provides the status line, prompt boxes and small modal dialogs. STATDSP writes centred text on
 * one row in its own colour and can ring the bell and wait for a key. YN, OK and GETDEV each save
 * a screen region, show a prompt through STATDSPW, draw their box and then restore the region. YN
 * and OK also hold a HelpContext, which sets _HELP for the length of the call. CHKPRINT keeps
 * checking the _PORT printer until it is ready or the user gives up. DECBOXBUTTON and MSGPWORD
 * build dialogs through Ui and return the result of runModal.
 */
#include "util/prompts.h"

#include <cmath>

#include "gui/console.h"
#include "gui/printer.h"
#include "gui/ui.h"
#include "rdd/procedure_helpers.h"
#include "services/arith.h"
#include "services/error.h"
#include "services/functions.h"
#include "services/keyboard.h"
#include "services/runtime.h"
#include "util/help_context.h"
#include "util/report_paging.h"
#include "util/statdspw.h"

namespace talvor {

namespace {

constexpr int kEsc = 27;

Value num(int n) { return Value::integer(n); }

// The fallback is returned both when the public does not exist and when it holds something other
// than a number.
double publicNumber(const char* name, double fallback) {
  const Value* v = rt().findPublic(name);
  return v && v->isNumber() ? v->asDouble() : fallback;
}

// The double-line box that YN and OK draw over rows top to bottom, columns 71 to 78.
void choiceBox(int top, int bottom) {
  SCROLL(num(top), num(71), num(bottom), num(78));
  SETPOS(num(top), num(71));
  DISPBOX(num(top), num(71), num(bottom), num(78), num(2));
}

}  // namespace

void STATDSP(const ValueArray& args) {
  const Value device = SETDEVICE(Value::text("SCREEN"));
  const Value colours = SETCOLOR();
  const std::string text = argumentAt(args, 0).isText() ? argumentAt(args, 0).asText() : std::string();
  // The row is 23 only when fewer than four arguments were passed; a NIL fourth argument is used
  // as given.
  const Value row = args.size() < 4 ? num(23) : argumentAt(args, 3);
  const Value saved = SAVESCREEN(row, num(0), row, num(79));
  // The line runs over columns 1 to 78, so a 10-character text gives position 34 and is written
  // from column 35 to 44.
  const int position = (78 - static_cast<int>(text.size())) / 2;
  SETCOLOR(Value::text("i"));
  // Blanking the whole line first removes any longer message left there; a text that is empty
  // after trimming only clears the line.
  SAY(row, num(1), Value::text(std::string(78, ' ')));
  if (!TRIM(Value::text(text)).asText().empty()) SAY(row, num(position + 1), Value::text(text));
  if (args.size() >= 3 && isTrue(argumentAt(args, 2))) BELL(num(1));
  // The line is put back only after a timed wait; with no positive wait, the message stays on the
  // screen.
  if (args.size() >= 2 && argumentAt(args, 1).isNumber() && argumentAt(args, 1).asDouble() > 0) {
    INKEY(argumentAt(args, 1).asDouble());
    RESTSCREEN(row, num(0), row, num(79), saved);
  }
  SETCOLOR(colours);
  SETDEVICE(device);
}

Value YN(const ValueArray& args) {
  // The help topic is set when the fourth argument is missing or true.
  HelpContext help(args.size() < 4 || isTrue(argumentAt(args, 3)), 9002);
  const int row = argumentAt(args, 1).isNumber() ? static_cast<int>(argumentAt(args, 1).asDouble()) : 23;
  const bool rightOnly = isTrue(argumentAt(args, 2));
  const Value device = SETDEVICE(Value::text("SCREEN"));
  const int left = rightOnly ? 71 : 0;
  // With row 23 this saves rows 20 to 23, and only columns 71 to 79 when rightOnly is set.
  const Value saved = SAVESCREEN(num(row - 3), num(left), num(row), num(79));
  if (!argumentAt(args, 0).isNil()) STATDSPW(argumentAt(args, 0), num(0));
  choiceBox(row - 3, row);
  RESTSCREEN(num(row - 3), num(left), num(row), num(79), saved);
  SETDEVICE(device);
  return num(1);
}

Value OK(const ValueArray& args) {
  HelpContext help(args.size() < 2 || isTrue(argumentAt(args, 1)), 9001);
  const Value prompt = argumentAt(args, 0).isText() ? argumentAt(args, 0) : Value::text("Highlight Your Choice Then <Enter>");
  const Value device = SETDEVICE(Value::text("SCREEN"));
  // Rows 19 to 23, columns 1 to 78 contain the box drawn over rows 19 to 23, columns 71 to 78.
  const Value saved = SAVESCREEN(num(19), num(1), num(23), num(78));
  STATDSPW(prompt);
  choiceBox(19, 23);
  RESTSCREEN(num(19), num(1), num(23), num(78), saved);
  SETDEVICE(device);
  return num(1);
}

Value GETDEV(const ValueArray& args) {
  const Value saved = SAVESCREEN(num(0), num(0), num(24), num(79));
  const bool offerText = args.size() >= 3 && isTrue(argumentAt(args, 2));
  STATDSPW(Value::text(offerText ? "... Send report to screen, printer, ASCII File or ESC to Exit ..."
                                 : "... Send report to screen, printer, or ESC to Exit ..."));
  const int top = argumentAt(args, 0).isNumber() ? static_cast<int>(argumentAt(args, 0).asDouble()) : 0;
  const int left = argumentAt(args, 1).isNumber() ? static_cast<int>(argumentAt(args, 1).asDouble()) : 0;
  // The box has one more row when the text-file choice is offered: top 5 and left 10 give rows 5
  // to 9 and columns 10 to 28.
  DISPBOX(num(top), num(left), num(top + (offerText ? 4 : 3)), num(left + 18),
          Value::text(std::string(8, '\xB2') + " "));
  RESTSCREEN(num(0), num(0), num(24), num(79), saved);
  return num(1);
}

Value CHKPRINT() {
  bool first = true;
  bool ready = false;
  const Value saved = SAVESCREEN(num(23), num(1), num(23), num(78));
  for (;;) {
    std::string port = UPPER(Value::text(publicText("_PORT"))).asText();
    // The other printer ports go to the spooler too: their destination is asked as well.
    ready = port.rfind("LPT1", 0) == 0 ? isTrue(ISPRINTER()) : printerPortReady(publicText("_PORT"));
    if (ready) {
      // Output goes to the port and the device switches to PRINT only when the printer is ready;
      // the caller's report then prints there.
      SETPRINTFILE(Value::text(publicText("_PORT")), Value::logical(false));
      tellUndeliveredReport();
      SETDEVICE(Value::text("PRINT"));
      break;
    }
    // The bell sounds only on the first failed check, not on every pass.
    if (first) BELL(num(1));
    first = false;
    STATDSPW(Value::text("Printer Not Ready. <Esc> to Quit."));
    INKEY();
    // Nobody at the keyboard can ever press Esc: that ends the asking too.
    if (LASTKEY() == kEsc || noKeyCanCome()) {
      ready = false;
      break;
    }
  }
  RESTSCREEN(num(23), num(1), num(23), num(78), saved);
  return Value::logical(ready);
}

void WQOUT(const ValueArray& values) {
  std::string text = "\n";
  // Values are joined with no separator after a leading line break.
  for (const Value& v : values) text += displayText(v);
  MSGALERT(text, "Alert");
}

void BELL(const Value& count) {
  const int n = count.isNumber() ? static_cast<int>(count.asDouble()) : 0;
  // Each ring is a separate alert box; a count that is not a number gives none, and a count of 3
  // gives three.
  for (int i = 0; i < n; ++i) WQOUT({Value::text("\x07")});
}

void HELLO(const Value& text) { MSGINFO(text.isText() ? text.asText() : "HELLO"); }

void COMPLETE(const Value& done, const Value& total, const Value&, const Value& prefix) {
  // A total of 0 divides by zero: the error handler's answer (0) is shown.
  const Value percent = divide(times(done, num(100)), total);
  const std::string head = prefix.isText() ? prefix.asText() : "Percentage Complete: ";
  // The percentage is shown three wide with no decimals: 45 done of 180 gives " 25".
  STATDSPW(Value::text(head + STR(percent, num(3), num(0)).asText()), num(0));
}

Value DECBOXBUTTON(const Value& choices, const Value& width, const Value& title) {
  const ValueArray empty;
  const ValueArray& list = choices.isArray() ? choices.asArray() : empty;
  if (list.empty()) {  // the first choice is read whatever the list holds
    RuntimeError e = makeError("BASE", gen::BoundError, 1132, "array access");
    e.args = {choices, num(1)};
    raise(e);
    return num(0);
  }
  // Only the first six choices become buttons; any more are dropped after the warning.
  if (list.size() > 6) MSGALERT("Too Many Choices - need to modify function DecBoxButton", "Alert");
  // _W and _H scale every position and size; when they are not numbers, each counts as 1.
  const double w = publicNumber("_W", 1), h = publicNumber("_H", 1);
  const double widthPx = width.isNumber() ? width.asDouble() : 185 * w;
  const std::string caption = title.isText() && !title.asText().empty() ? title.asText() : "Enter Your Selection:";
  Ui& u = ui();
  const int id = u.createDialog(caption, DialogRect{int(60 * h), int(30 * w), int(320 * h), int(30 * w + widthPx)});
  Dialog* d = u.dialog(id);
  d->pixels = true;
  int counter = 1;
  // counter is raised before each button is placed, so with h=1 the first button sits at 30, the
  // next at 45, and CANCEL after six choices at 105.
  auto addButton = [&](std::string text, int result) {
    ++counter;
    Control b;
    b.kind = ControlKind::Button;
    b.caption = std::move(text);
    b.result = result;
    // Button width scales with the dialog: at the default width of 185*w it is 45*w.
    b.place = ControlPlace{counter * 15 * h, 10 * w, int(widthPx / 185 * 45 * w), int(12 * h)};
    u.addControl(id, std::move(b));
  };
  for (std::size_t i = 0; i < list.size() && i < 6; ++i) addButton(displayText(list[i]), int(i) + 1);
  addButton("CANCEL", 0);
  // Enter and unattended runs give 1, the first choice; closing the dialog gives 0, the same as
  // CANCEL.
  d->defaultResult = d->unattendedResult = 1;
  d->closeResult = 0;
  return num(u.runModal(id, true));
}

Value MSGPWORD(const Value& title, const Value& prompt, Value& value, const Value& bitmap) {
  // The entry edits this local Value, and the caller's value is assigned only after Ok, so Cancel
  // or closing leaves it as it was.
  Value copy = value;
  Ui& u = ui();
  const int id = u.createDialog(title.isText() ? title.asText() : "", DialogRect{10, 20, 18, 59});
  Control label;
  label.kind = ControlKind::Label;
  label.caption = prompt.isText() ? prompt.asText() : "";
  label.place = ControlPlace{0.6, 4, 250, 10};
  u.addControl(id, label);
  Control entry;
  entry.kind = ControlKind::Entry;
  entry.place = ControlPlace{1.6, 4, 120, 12};
  entry.masked = true;
  // A value that is not text appears in the entry as empty text.
  entry.get = [&copy] { return copy.isText() ? copy : Value::text(""); };
  entry.set = [&copy](const Value& v) { copy = v; };
  u.addControl(id, entry);
  // A picture cannot be shown on the console; the dialog goes without it.
  (void)bitmap;
  for (auto [caption, result] : {std::pair{"&Ok", 1}, {"&Cancel", 0}}) {
    Control b;
    b.kind = ControlKind::Button;
    b.caption = caption;
    b.result = result;
    // Ok, which returns 1, is placed at column 1; Cancel, which returns 0, is placed at column 10.
    b.place = ControlPlace{2.5, result ? 1.0 : 10.0, 45, 12};
    u.addControl(id, b);
  }
  Dialog* d = u.dialog(id);
  d->defaultResult = d->unattendedResult = 1;
  d->closeResult = 0;
  const bool confirmed = u.runModal(id, true) == 1;
  if (confirmed) value = copy;
  return Value::logical(confirmed);
}

}  // namespace talvor
