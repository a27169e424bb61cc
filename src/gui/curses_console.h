// The console shown on a real terminal with ncurses (wide-character build):
// each cell's byte through code page 437, its colour as a colour pair. Started
// on the first drawing; the terminal is given back by stop(), at exit and on a
// terminating signal. A terminal smaller than 80 x 25 shows a message saying
// so instead of a cut screen.
#pragma once

#include <string_view>

#include "gui/screen.h"

namespace talvor {

class CursesConsole {
 public:
  CursesConsole() = default;
  ~CursesConsole();
  CursesConsole(const CursesConsole&) = delete;
  CursesConsole& operator=(const CursesConsole&) = delete;

  bool start();
  bool started() const { return started_; }
  void draw(const Screen& screen);
  // The next key as a console key code: 0 when none is waiting or the key is
  // not one the console knows.
  int pollKey();
  void stop();

 private:
  int escapeOrSequence();

  bool started_ = false;
  const Screen* last_ = nullptr;
};

// The console key of a terminal key sequence given without its leading Esc
// ("[4~" is End, "[1;5C" Ctrl+Right, "OP" F1); 0 for one not known.
int keyOfEscapeSequence(std::string_view sequence);

// The Unicode character that code page 437 shows for a byte.
wchar_t cp437(unsigned char byte);

}  // namespace talvor
