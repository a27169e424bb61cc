/*
 * Shows the run-time's 80 x 25 Screen on a terminal through wide-character ncurses and turns
 * terminal input into console key codes. start() must succeed before draw and pollKey do anything.
 * gActive is shared by stop(), the atexit hook and the signal handler, so the terminal is restored
 * once. draw() repaints every cell, mapping its byte with cp437 and its colour byte to a preset
 * colour pair plus bold and blink. pollKey() never waits. Esc-prefixed sequences that curses
 * leaves undecoded go through escapeOrSequence, restOfSequence and keyOfEscapeSequence.
 */
#include "gui/curses_console.h"

// Must come before the curses include, so that cchar_t, setcchar and mvadd_wch are declared.
#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>
#include <signal.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#include "services/key_codes.h"

namespace talvor {

namespace {

const wchar_t kLow[32] = {0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
                          0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
                          0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};
const wchar_t kHigh[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC,
    0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310,
    0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C,
    0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF,
    0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2,
    0x25A0, 0x00A0};

// Console colours (blue is 1, red 4) against curses' (red is 1, blue 4).
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// True between a successful initscr and the matching endwin.
bool gActive = false;

void restoreTerminal() {
  if (gActive) {
    endwin();
    gActive = false;
  }
}

// Restores the terminal first, then re-raises the signal with its default action, so the process
// ends as that signal would end it.
void onSignal(int sig) {
  restoreTerminal();
  signal(sig, SIG_DFL);
  raise(sig);
}

// Uses the low three bits of each side, giving pairs 1 to 64 to match the init_pair loop in
// start(). Bright is shown as bold instead. Example: 0x1E has foreground 6 and background 1,
// giving pair 1 + 6 + 8 = 15.
int pairOf(Colour c) {
  const int fg = c & 0x07, bg = (c >> 4) & 0x07;
  return 1 + fg + 8 * bg;
}

// Reads the rest of a key sequence that curses did not recognise, after
// "Esc [" or "Esc O": parameter bytes up to a final byte (0x40 to 0x7E).
std::string restOfSequence(int intro) {
  std::string sequence(1, static_cast<char>(intro));
  // getch returns ERR when no byte is waiting (nodelay), which ends the read. The loop also stops
  // at a final byte, or once more than 16 bytes have been gathered.
  for (int ch = getch(); ch != ERR; ch = getch()) {
    sequence.push_back(static_cast<char>(ch));
    if ((ch >= 0x40 && ch <= 0x7E) || sequence.size() > 16) break;
  }
  return sequence;
}

}  // namespace

int keyOfEscapeSequence(std::string_view sequence) {
  // Parameters are the bytes between the intro and the final byte. Example "[1;5C": number 1,
  // modifier "5" marks Ctrl, and final 'C' gives CtrlRight. In "OP" the parameters are empty and
  // 'P' gives F1.
  if (sequence.size() < 2 || (sequence[0] != '[' && sequence[0] != 'O')) return 0;
  const char final = sequence.back();
  const std::string_view params = sequence.substr(1, sequence.size() - 2);
  const std::size_t semicolon = params.find(';');
  int number = 0;
  for (char c : params.substr(0, semicolon)) {
    // A non-digit before the first semicolon rejects the sequence.
    if (c < '0' || c > '9') return 0;
    number = number * 10 + (c - '0');
  }
  const bool ctrl = semicolon != std::string_view::npos && params.substr(semicolon + 1) == "5";
  switch (final) {
    case 'A': return key::Up;
    case 'B': return key::Down;
    case 'C': return ctrl ? key::CtrlRight : key::Right;
    case 'D': return ctrl ? key::CtrlLeft : key::Left;
    case 'H': return ctrl ? key::CtrlHome : key::Home;
    case 'F': return ctrl ? key::CtrlEnd : key::End;
    case 'P': return key::F1;
    case 'Q': return key::F2;
    case 'R': return key::F3;
    case 'S': return key::F4;
    // Only '~' sequences are decoded by their number, such as "[4~" for End.
    case '~': break;
    default: return 0;
  }
  switch (number) {
    case 1:
    case 7: return ctrl ? key::CtrlHome : key::Home;
    case 4:
    case 8: return ctrl ? key::CtrlEnd : key::End;
    case 2: return key::Ins;
    case 3: return key::Del;
    case 5: return ctrl ? key::CtrlPgUp : key::PgUp;
    case 6: return ctrl ? key::CtrlPgDn : key::PgDn;
    case 11: return key::F1;
    case 12: return key::F2;
    case 13: return key::F3;
    case 14: return key::F4;
    case 15: return key::F5;
    case 17: return key::F6;
    case 18: return key::F7;
    case 19: return key::F8;
    case 20: return key::F9;
    case 21: return key::F10;
    default: return 0;
  }
}

// Bytes below 32 come from kLow, 127 has its own character, 32 to 126 map to themselves, and 128
// to 255 come from kHigh.
wchar_t cp437(unsigned char b) {
  if (b < 32) return kLow[b];
  if (b == 127) return 0x2302;
  if (b < 128) return static_cast<wchar_t>(b);
  return kHigh[b - 128];
}

CursesConsole::~CursesConsole() { stop(); }

bool CursesConsole::start() {
  if (started_) return true;
  // Without a terminal on both stdin and stdout the console does not start, and the caller gets
  // false.
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return false;
  // The environment's locale is needed for ncurses to write wide characters.
  std::setlocale(LC_ALL, "");
  // A short Esc delay, applied only when ESCDELAY is unset, so a lone Esc is not held up waiting
  // for a sequence.
  if (!std::getenv("ESCDELAY")) set_escdelay(25);
  if (!initscr()) return false;
  gActive = started_ = true;
  // The exit hook and signal handlers are installed once per process, even if the console is
  // stopped and started again.
  static bool hooked = false;
  if (!hooked) {
    std::atexit(restoreTerminal);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) signal(sig, onSignal);
    hooked = true;
  }
  raw();
  noecho();
  // With nonl, Enter may arrive as '\r'; pollKey maps both '\r' and '\n' to Enter.
  nonl();
  keypad(stdscr, TRUE);
  // Makes getch return ERR at once when no key is waiting, which pollKey reports as 0.
  nodelay(stdscr, TRUE);
  if (has_colors()) {
    start_color();
    for (int bg = 0; bg < 8; ++bg)
      for (int fg = 0; fg < 8; ++fg) init_pair(static_cast<short>(1 + fg + 8 * bg), kCursesColour[fg], kCursesColour[bg]);
  }
  return true;
}

void CursesConsole::draw(const Screen& screen) {
  if (!started_) return;
  // Kept so a resize can repaint; the Screen must outlive its use by pollKey.
  last_ = &screen;
  int rows = 0, cols = 0;
  getmaxyx(stdscr, rows, cols);
  erase();
  if (rows < kScreenRows || cols < kScreenCols) {
    const std::string msg = "This console needs a terminal of at least 80 columns and 25 rows (this one has " +
                            std::to_string(cols) + " x " + std::to_string(rows) + "). Enlarge it, or press Esc.";
    // The message is limited to one cell less than the terminal holds.
    mvaddnstr(0, 0, msg.c_str(), std::max(cols * rows - 1, 0));
    curs_set(0);
    refresh();
    return;
  }
  for (int r = 0; r < kScreenRows; ++r)
    for (int c = 0; c < kScreenCols; ++c) {
      const Cell& cell = screen.at(r, c);
      const wchar_t text[2] = {cp437(cell.ch), 0};
      cchar_t cc;
      // Bit 0x08 (bright) becomes bold and bit 0x80 becomes blink; the pair carries only the base
      // colours.
      attr_t attr = (cell.colour & 0x08) ? A_BOLD : A_NORMAL;
      if (cell.colour & 0x80) attr |= A_BLINK;
      setcchar(&cc, text, attr, static_cast<short>(has_colors() ? pairOf(cell.colour) : 0), nullptr);
      mvadd_wch(r, c, &cc);
    }
  curs_set(screen.cursorShown ? 1 : 0);
  move(screen.cursorRow, screen.cursorCol);
  refresh();
}

int CursesConsole::pollKey() {
  if (!started_) return 0;
  const int ch = getch();
  switch (ch) {
    case ERR: return 0;
    // A resize repaints from the last Screen drawn and yields no key.
    case KEY_RESIZE:
      if (last_) draw(*last_);
      return 0;
    case KEY_UP: return key::Up;
    case KEY_DOWN: return key::Down;
    case KEY_LEFT: return key::Left;
    case KEY_RIGHT: return key::Right;
    case KEY_HOME: return key::Home;
    case KEY_END: return key::End;
    case KEY_PPAGE: return key::PgUp;
    case KEY_NPAGE: return key::PgDn;
    case KEY_IC: return key::Ins;
    case KEY_DC: return key::Del;
    case KEY_BACKSPACE:
    case 127:
    case 8: return key::Backspace;
    case KEY_ENTER:
    case '\r':
    case '\n': return key::Enter;
    case KEY_BTAB: return key::ShiftTab;
    case 27: return escapeOrSequence();
    case '\t': return key::Tab;
  }
  if (ch == KEY_F(1)) return key::F1;
  // F2 to F10 map by offset: F(n) gives key::F2 - (n - 2).
  if (ch >= KEY_F(2) && ch <= KEY_F(10)) return key::F2 - (ch - KEY_F(2));
  if (ch >= 32 && ch < 127) return ch;
  if (ch > KEY_MIN) {
    // Ctrl with a cursor key has no fixed code; its name says what it is.
    const char* name = keyname(ch);
    static const std::pair<const char*, int> named[] = {{"kLFT5", key::CtrlLeft}, {"kRIT5", key::CtrlRight},
                                                        {"kHOM5", key::CtrlHome}, {"kEND5", key::CtrlEnd},
                                                        {"kPRV5", key::CtrlPgUp}, {"kNXT5", key::CtrlPgDn}};
    for (auto [n, code] : named)
      if (name && std::strcmp(name, n) == 0) return code;
  }
  return 0;  // a key the console does not know is ignored
}

// Esc alone is the Esc key. Esc followed at once by "[" or "O" is a key
// sequence that the terminal description (TERM) does not list, as when the
// terminal emulator is another than TERM names: the common ones are decoded
// and the others ignored, so that an unknown key never reads as Esc (which
// leaves most screens). Esc followed by another key gives Esc, then that key.
int CursesConsole::escapeOrSequence() {
  // Nothing waiting after Esc means the Esc key itself. Any other byte is pushed back with
  // ungetch, so the next poll returns it.
  const int next = getch();
  if (next == ERR) return key::Esc;
  if (next != '[' && next != 'O') {
    ungetch(next);
    return key::Esc;
  }
  return keyOfEscapeSequence(restOfSequence(next));
}

// Safe to call repeatedly: only a started console restores the terminal, and the destructor calls
// it too.
void CursesConsole::stop() {
  if (!started_) return;
  restoreTerminal();
  started_ = false;
}

}  // namespace talvor
