/*
 * Turns each UI backend call into a line of text in `events` and answers from scripted queues:
 * error choices for error dialogs, results for pump, and keys for pollKey. An error dialog is kept
 * as an ErrorDialogSpec when shown, and gets its event line only when closed, with its buttons and
 * the choice taken. screenChanged copies the whole screen into screenLines and screenColours, so
 * tests read the console through screenText. Each queue is used from the front, one entry per
 * call, and an empty queue gives a fixed answer.
 */
#include "gui/recording_backend.h"

#include <cstdio>

#include "services/keyboard.h"

namespace talvor {

namespace {

// Names for the "-> CHOICE" part of an error event; a result that matches no ErrorChoice prints as
// "?".
const char* choiceName(ErrorChoice c) {
  switch (c) {
    case ErrorChoice::Quit: return "Quit";
    case ErrorChoice::Retry: return "Retry";
    case ErrorChoice::Default: return "Default";
    case ErrorChoice::SeeLog: return "SeeLog";
  }
  return "?";
}

// Builds the record of an error dialog from its controls: a List control gives the stack lines
// (the last one wins), and a button whose result is Retry or Default allows that choice. Example:
// Quit and Retry buttons give allowRetry true and allowDefault false.
ErrorDialogSpec specOf(const Dialog& d) {
  ErrorDialogSpec request;
  request.messageLine = d.message;
  for (const auto& c : d.controls) {
    if (c.kind == ControlKind::List) request.stackLines = c.items;
    if (c.kind == ControlKind::Button && c.result == int(ErrorChoice::Retry)) request.allowRetry = true;
    if (c.kind == ControlKind::Button && c.result == int(ErrorChoice::Default)) request.allowDefault = true;
  }
  return request;
}

}  // namespace

void RecordingBackend::dialogShown(const Dialog& d) {
  switch (d.role) {
    case DialogRole::Info: events.push_back("info " + d.title + ": " + d.message); return;
    case DialogRole::Alert: events.push_back("alert " + d.title + ": " + d.message); return;
    case DialogRole::Stop: events.push_back("stop " + d.title + ": " + d.message); return;
    case DialogRole::Notice: {
      char buf[32];
      // "%g" keeps the seconds short: 2.5 prints as "2.5" and 3.0 as "3".
      std::snprintf(buf, sizeof buf, "%g", d.seconds);
      events.push_back("notice " + d.title + ": " + d.message + " (" + buf + " s)");
      return;
    }
    // No event line is added here; the error event is written by dialogClosed, once the answer is
    // known.
    case DialogRole::Error: errorDialogs.push_back(specOf(d)); return;
    case DialogRole::Plain: break;
  }
  // Only Plain dialogs reach this point. When `pixels` is set, `units` already holds pixels;
  // otherwise dialogPixels converts them.
  const DialogRect px = d.pixels ? d.units : dialogPixels(d.units);
  events.push_back("dialog " + d.title + " " + std::to_string(px.top) + "," +
                   std::to_string(px.left) + "," + std::to_string(px.bottom) + "," +
                   std::to_string(px.right) + (d.centred ? " centred" : ""));
}

void RecordingBackend::textShown(const Dialog&, const Control&, const std::string& text) {
  if (recordProgress) events.push_back("text " + text);
}

// Info, Alert and Stop dialogs record nothing on closing; their line was written when they were
// shown.
void RecordingBackend::dialogClosed(const Dialog& d, int result) {
  switch (d.role) {
    case DialogRole::Notice: events.emplace_back("notice closed"); return;
    case DialogRole::Error: {
      std::string buttons;
      for (const Control* b : d.buttons()) buttons += (buttons.empty() ? "" : "|") + b->caption;
      events.push_back("error " + d.message + " [" + buttons + "] -> " +
                       choiceName(static_cast<ErrorChoice>(result)));
      return;
    }
    case DialogRole::Plain:
      // A non-modal dialog records no result.
      events.push_back("close " + d.title + (d.modal ? " -> " + std::to_string(result) : ""));
      return;
    default: return;
  }
}

bool RecordingBackend::pump() {
  if (recordProgress) events.emplace_back("pump");
  // With an empty queue the answer is true, so a test that scripts no pumps never stops a loop
  // driven by pump.
  if (pumpResults.empty()) return true;
  const bool result = pumpResults.front();
  pumpResults.pop_front();
  return result;
}

void RecordingBackend::cursorSet(CursorShape shape) {
  events.emplace_back(shape == CursorShape::Wait ? "cursor wait" : "cursor arrow");
}

std::optional<int> RecordingBackend::answerModal(const Dialog& d) {
  // Returns nothing for any other role, or when no choice is left, so the caller runs the dialog
  // itself.
  if (d.role != DialogRole::Error || errorChoices.empty()) return std::nullopt;
  const ErrorChoice choice = errorChoices.front();
  errorChoices.pop_front();
  return static_cast<int>(choice);
}

void RecordingBackend::screenChanged(const Screen& screen) {
  ++screenDraws;
  // The colour grid is rebuilt on each draw, so it stays empty until the first screenChanged,
  // while screenLines starts as blank lines.
  screenColours.assign(kScreenRows, std::vector<Colour>(kScreenCols));
  for (int row = 0; row < kScreenRows; ++row) {
    screenLines[row] = screen.rowText(row);
    for (int col = 0; col < kScreenCols; ++col) screenColours[row][col] = screen.at(row, col).colour;
  }
}

int RecordingBackend::pollKey() {
  // kNoMoreKeys tells the caller that the script has run out.
  if (keys.empty()) return kNoMoreKeys;
  const int k = keys.front();
  keys.pop_front();
  return k;
}

void RecordingBackend::type(const std::string& typed) {
  // Each byte is read as unsigned char, so bytes above 127 become keys 128-255 instead of negative
  // numbers.
  for (unsigned char c : typed) keys.push_back(c);
}

std::string RecordingBackend::screenText(int first, int last) const {
  std::string out;
  // Trailing spaces are cut from each row, and a '\n' follows every row before `last`. Example:
  // first 0 and last 1 give "row0\nrow1".
  for (int row = first; row <= last && row < kScreenRows; ++row) {
    std::string line = screenLines[row];
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line;
    if (row < last) out += '\n';
  }
  return out;
}

std::vector<std::string> RecordingBackend::eventsStartingWith(const std::string& prefix) const {
  std::vector<std::string> out;
  for (const auto& e : events)
    if (e.compare(0, prefix.size(), prefix) == 0) out.push_back(e);
  return out;
}

}  // namespace talvor
