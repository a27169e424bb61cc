// The default backend: the progress dialog as a status line on stderr, message
// boxes as text, and the error dialog as a prompt when a terminal can answer it.
//
// On a terminal the status line is rewritten in place; otherwise each step gets a
// line of its own. A text that differs from the one shown only in its digits (a
// running count) is a redraw, and redraws are throttled to about 20 a second, so
// that a million updates cost next to nothing; a new step is always shown at once,
// after the last count of the step before it.
#pragma once

#include <cstdio>
#include <string>

#include "gui/curses_console.h"
#include "gui/ui.h"

namespace talvor {

struct TerminalStreams {
  std::FILE* out = stderr;
  std::FILE* in = stdin;
  bool outIsTerminal = false;
  bool inIsTerminal = false;
};

// stderr and stdin, with whether each is a terminal.
TerminalStreams standardStreams();

class TerminalBackend final : public UiBackend {
 public:
  explicit TerminalBackend(TerminalStreams streams = standardStreams());
  ~TerminalBackend() override;

  bool can(Capability capability) const override { return capability == Capability::LineReport; }
  void dialogShown(const Dialog& dialog) override;
  void textShown(const Dialog& dialog, const Control& control, const std::string& text) override;
  void dialogClosed(const Dialog& dialog, int result) override;
  std::optional<int> answerModal(const Dialog& dialog) override;
  int pollKey() override;
  void screenChanged(const Screen& screen) override;
  bool consoleShown() const override { return console_.started(); }

 private:
  bool canAsk() const { return streams_.inIsTerminal && streams_.outIsTerminal; }
  void draw(const std::string& text);
  void flushPending();
  // Ends the status line so that other output starts on a fresh line.
  void breakStatusLine();
  void waitForEnter();
  std::string readAnswer();
  std::optional<int> askError(const Dialog& dialog);

  TerminalStreams streams_;
  CursesConsole console_;
  std::string title_;
  std::string drawnText_;
  std::string drawnShape_;
  std::string pendingText_;
  bool pending_ = false;
  bool lineOpen_ = false;  // a status line is on screen without its newline
  double lastDraw_ = -1e9;
};

}  // namespace talvor
