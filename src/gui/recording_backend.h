// The backend for tests: records everything shown as lines of text, keeps the
// console as 25 text lines plus colours, and takes keys from a script.
//
// Event lines: "dialog TITLE T,L,B,R" (pixels; " centred" when centred),
// "text TEXT", "close TITLE" (" -> RESULT" after a modal run), "pump",
// "cursor wait|arrow", "info TITLE: TEXT", "alert TITLE: TEXT", "stop TITLE: TEXT",
// "notice TITLE: TEXT (SECONDS s)", "notice closed",
// "error MESSAGE [BUTTON|BUTTON...] -> CHOICE".
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "gui/screen.h"
#include "gui/ui.h"

namespace talvor {

class RecordingBackend final : public UiBackend {
 public:
  std::vector<std::string> events;
  // Answers for the next error dialogs; when none is left the dialog runs on
  // the console with the scripted keys (none left: closed, that is Quit).
  std::deque<ErrorChoice> errorChoices;
  // Results of the next pumps; true once none is left.
  std::deque<bool> pumpResults;
  // The keys the user types, in order; once none is left no key can come.
  std::deque<int> keys;
  // The error dialogs shown, in order.
  std::vector<ErrorDialogSpec> errorDialogs;
  // When false, "pump" and "text" events are not recorded (long runs).
  bool recordProgress = true;
  // The console as last drawn: 25 lines of 80 bytes, and each cell's colour.
  std::vector<std::string> screenLines = std::vector<std::string>(kScreenRows, std::string(kScreenCols, ' '));
  std::vector<std::vector<Colour>> screenColours;
  int screenDraws = 0;

  void dialogShown(const Dialog& dialog) override;
  void textShown(const Dialog& dialog, const Control& control, const std::string& text) override;
  void dialogClosed(const Dialog& dialog, int result) override;
  bool pump() override;
  void cursorSet(CursorShape shape) override;
  std::optional<int> answerModal(const Dialog& dialog) override;
  void screenChanged(const Screen& screen) override;
  int pollKey() override;

  // The events that start with `prefix`.
  std::vector<std::string> eventsStartingWith(const std::string& prefix) const;
  // Adds keys to the script: each byte of `typed` as a key.
  void type(const std::string& typed);
  // The screen's lines `first` to `last`, right-trimmed, joined with '\n'.
  std::string screenText(int first = 0, int last = kScreenRows - 1) const;
};

}  // namespace talvor
