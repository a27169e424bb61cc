/*
 * Shows the UI on a plain terminal until the first screen drawing starts the full-screen console;
 * after that, dialogs and progress text are left to the console. The progress text of a non-modal
 * Plain dialog becomes a status line: on a terminal it is rewritten in place with "\r" and an
 * erase-to-end sequence, otherwise it is printed as lines. Texts that differ only in their digits
 * are limited to one draw per 50 ms. A text held back stays pending until flushPending draws it,
 * before any other output. Modal messages and error dialogs are asked on the streams when canAsk()
 * allows, by reading one answer line.
 */
#include "gui/terminal_backend.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cctype>

#include "services/keyboard.h"

namespace talvor {

namespace {

// Seconds between redraws of a status line when only its digits changed.
constexpr double kRedrawInterval = 0.05;

// The text with its digits taken out: two texts of one step share it.
std::string shapeOf(const std::string& text) {
  // Example: "Row 12 of 40" and "Row 13 of 40" both give "Row  of ", so the second counts as the
  // same step and may be held back.
  std::string shape;
  shape.reserve(text.size());
  for (unsigned char c : text)
    if (!std::isdigit(c)) shape.push_back(static_cast<char>(c));
  return shape;
}

std::size_t terminalWidth(std::FILE* out) {
  winsize ws{};
  // One column short of the width, so the line never reaches the last column. A failed ioctl, or a
  // width of 0 or 1, gives 79.
  if (ioctl(fileno(out), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 1) return ws.ws_col - 1;
  return 79;
}

// Any caption other than the first three maps to "[S]ee Error.log file", which matches the 's'
// answer in askError.
const char* buttonKey(const std::string& button) {
  if (button == "&Quit") return "[Q]uit";
  if (button == "&Retry") return "[R]etry";
  if (button == "&Default") return "[D]efault";
  return "[S]ee Error.log file";
}

}  // namespace

TerminalStreams standardStreams() {
  TerminalStreams s;
  // isatty returns 1 only for a terminal. These flags choose between in-place status lines and
  // printed lines.
  s.outIsTerminal = isatty(fileno(s.out)) == 1;
  s.inIsTerminal = isatty(fileno(s.in)) == 1;
  return s;
}

TerminalBackend::TerminalBackend(TerminalStreams streams) : streams_(streams) {}

TerminalBackend::~TerminalBackend() {
  // The console is stopped first, so the last pending text and its closing newline go to the
  // normal terminal.
  console_.stop();
  flushPending();
  breakStatusLine();
}

void TerminalBackend::dialogShown(const Dialog& d) {
  // A notice needs no answer, so it is printed as one line.
  if (console_.started()) return;  // drawn on the console
  flushPending();
  breakStatusLine();
  if (d.role == DialogRole::Notice) {
    std::fprintf(streams_.out, "%s: %s\n", d.title.c_str(), d.message.c_str());
    std::fflush(streams_.out);
    return;
  }
  // Only a non-modal Plain dialog starts a status line; its title then prefixes every text drawn
  // for it.
  if (d.role != DialogRole::Plain || d.modal) return;
  title_ = d.title;
  drawnText_.clear();
  drawnShape_.clear();
  pending_ = false;
}

void TerminalBackend::textShown(const Dialog&, const Control&, const std::string& text) {
  if (console_.started()) return;  // a status line would run across the console
  // The same text again is dropped, unless another text is pending; then it goes on and replaces
  // that text or is drawn.
  if (text == drawnText_ && !pending_) return;
  std::string shape = shapeOf(text);
  const double now = clock().now();
  // A text of a new shape first flushes the held text, so the last value of the step before is
  // shown. A text of the same shape is held when it comes within 50 ms, and is always held when
  // the output is not a terminal, so a log gets only the last value of each step.
  if (shape != drawnShape_) {
    flushPending();
    drawnShape_ = std::move(shape);
  } else if (now - lastDraw_ < kRedrawInterval || !streams_.outIsTerminal) {
    pendingText_ = text;
    pending_ = true;
    return;
  }
  lastDraw_ = now;
  draw(text);
}

void TerminalBackend::draw(const std::string& text) {
  pending_ = false;
  drawnText_ = text;
  std::string line = title_.empty() ? text : title_ + ": " + text;
  if (streams_.outIsTerminal) {
    const std::size_t width = terminalWidth(streams_.out);
    // Cut to the terminal width, so the "\r" rewrite stays on one screen line.
    if (line.size() > width) line.resize(width);
    std::fprintf(streams_.out, "\r%s\033[K", line.c_str());
    // Marks a line left without a newline; breakStatusLine ends it before any other output.
    lineOpen_ = true;
  } else {
    std::fprintf(streams_.out, "%s\n", line.c_str());
  }
  std::fflush(streams_.out);
}

void TerminalBackend::flushPending() {
  if (pending_) draw(pendingText_);
}

void TerminalBackend::breakStatusLine() {
  if (!lineOpen_) return;
  std::fputc('\n', streams_.out);
  std::fflush(streams_.out);
  lineOpen_ = false;
}

void TerminalBackend::dialogClosed(const Dialog& d, int result) {
  if (console_.started()) return;
  if (d.role != DialogRole::Plain || d.modal) return;
  flushPending();
  breakStatusLine();
  title_.clear();
}

std::optional<int> TerminalBackend::answerModal(const Dialog& d) {
  if (console_.started()) return std::nullopt;  // drawn on the console
  switch (d.role) {
    case DialogRole::Info:
    case DialogRole::Alert:
    case DialogRole::Stop:
      std::fprintf(streams_.out, "%s: %s\n", d.title.c_str(), d.message.c_str());
      std::fflush(streams_.out);
      // Stop messages do not wait. Info and Alert wait for Enter, and the reply is ignored in
      // favour of defaultResult.
      if (d.role != DialogRole::Stop) waitForEnter();
      return d.defaultResult;
    case DialogRole::Error: return askError(d);
    default: return std::nullopt;
  }
}

int TerminalBackend::pollKey() {
  if (console_.started()) return console_.pollKey();
  return kNoMoreKeys;
}

void TerminalBackend::screenChanged(const Screen& screen) {
  // The console appears with the first drawing, on a terminal only; the
  // import, which draws nothing, keeps its status line.
  if (!console_.started() && !(canAsk() && console_.start())) return;
  // Writes a held status text first, so it reaches the terminal before the console takes over.
  flushPending();
  console_.draw(screen);
}

void TerminalBackend::waitForEnter() {
  if (!canAsk()) return;
  std::fputs("[OK] ", streams_.out);
  std::fflush(streams_.out);
  // The answer is read and thrown away; end of input also ends the wait.
  readAnswer();
}

std::string TerminalBackend::readAnswer() {
  std::string answer;
  // Reads up to a newline or end of input; the newline is not kept.
  for (int c = std::fgetc(streams_.in); c != EOF && c != '\n'; c = std::fgetc(streams_.in))
    answer.push_back(static_cast<char>(c));
  return answer;
}

std::optional<int> TerminalBackend::askError(const Dialog& d) {
  // Answered without asking: the error handler tells what was answered.
  if (!canAsk()) return d.unattendedResult;
  std::fprintf(streams_.out, "   Error description: %s\n", d.message.c_str());
  for (const auto& c : d.controls)
    if (c.kind == ControlKind::List)
      for (const auto& line : c.items) std::fprintf(streams_.out, "   %s\n", line.c_str());
  std::string prompt;
  for (const Control* b : d.buttons())
    prompt += (prompt.empty() ? "" : ", ") + std::string(buttonKey(b->caption));
  for (;;) {
    std::fprintf(streams_.out, "%s? ", prompt.c_str());
    std::fflush(streams_.out);
    // Checked before reading, so a closed input answers Quit instead of printing the prompt
    // forever.
    if (std::feof(streams_.in)) return int(ErrorChoice::Quit);
    const std::string answer = readAnswer();
    // Only the first letter counts, in any case: "Retry" and "r" both give 'r'.
    const int c = answer.empty() ? 0 : std::tolower(static_cast<unsigned char>(answer[0]));
    if (c == 'q' || (answer.empty() && std::feof(streams_.in))) return int(ErrorChoice::Quit);
    // 'r' and 'd' return only when the dialog has that button; otherwise, as for any letter not
    // handled, the prompt is asked again. 's' returns SeeLog whatever the buttons are.
    for (const Control* b : d.buttons())
      if (c == 'r' && b->result == int(ErrorChoice::Retry)) return b->result;
      else if (c == 'd' && b->result == int(ErrorChoice::Default)) return b->result;
    if (c == 's') return int(ErrorChoice::SeeLog);
  }
}

}  // namespace talvor
