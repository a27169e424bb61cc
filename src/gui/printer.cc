#include "gui/printer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "gui/print_spooler.h"
#include "services/runtime.h"

namespace talvor {

namespace {

// Where printer output goes when no print file is set.
constexpr std::string_view kDefaultPrinter = "PRN";

struct PrinterState {
  std::string name;
  bool additive = false;
  bool opened = false;               // the destination of `name` has been opened (or tried)
  std::FILE* file = nullptr;
  std::optional<SpoolTarget> spool;  // set when `file` is a spool file for a printer
  std::string keptPath;              // the spool file, or the file kept in place of a name that would not open
  bool lost = false;                 // some output could not be written
  std::optional<std::string> undelivered;
  bool lastDelivered = true;         // the output finished last reached its destination
  int row = 0;
  int col = 0;
  ~PrinterState();
};

PrinterState& printer() { return rt().component<PrinterState>(); }

// The name output goes to: the print file, else the default printer.
std::string destination(const PrinterState& p) { return p.name.empty() ? std::string(kDefaultPrinter) : p.name; }

// A file name as the host writes it: backslashes are folder separators.
std::string pathOf(const std::string& name) {
  std::string path = name;
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

bool isEmptyFile(const std::string& path) {
  std::error_code ec;
  return std::filesystem::file_size(path, ec) == 0 && !ec;
}

void addNotice(PrinterState& p, const std::string& text) {
  p.undelivered = p.undelivered ? *p.undelivered + "\n" + text : text;
}

// Closes the destination: a spool file goes to the spooler; output that could
// not be delivered stays in its file and leaves a notice.
void finish(PrinterState& p) {
  const bool hadOutput = p.opened;
  std::optional<std::string> notice;
  if (p.file && std::fclose(p.file) != 0) p.lost = true;
  p.file = nullptr;
  if (p.lost) {
    // A part is missing: what there is stays where it is, and is not printed.
    notice = "Unable to write " + (p.keptPath.empty() ? destination(p) : p.keptPath) + ". The report is incomplete";
  } else if (!p.keptPath.empty()) {
    if (isEmptyFile(p.keptPath)) {
      std::remove(p.keptPath.c_str());
    } else if (!p.spool) {
      notice = "Unable to write " + destination(p) + ". Report kept in " + p.keptPath;
    } else if (!submitSpoolFile(p.keptPath, *p.spool).sent) {
      notice = "Printer Not Ready. Report kept in " + p.keptPath;
    }
  }
  if (notice) addNotice(p, *notice);
  if (hadOutput) p.lastDelivered = !notice;
  p.keptPath.clear();
  p.spool.reset();
  p.opened = false;
  p.lost = false;
}

PrinterState::~PrinterState() {
  finish(*this);
  // At the end of the program nobody is left to show a notice to.
  if (undelivered) std::fprintf(stderr, "%s\n", undelivered->c_str());
}

// Opens the destination on the first output: a spool file for a printer port,
// else the named file; a file that will not open is replaced by a kept file so
// that the output is not lost.
std::FILE* output(PrinterState& p) {
  if (p.file || p.opened) return p.file;
  p.opened = true;
  p.spool = spoolTargetOf(destination(p));
  if (!p.spool) p.file = std::fopen(pathOf(p.name).c_str(), p.additive ? "ab" : "wb");
  if (!p.file) {
    if (auto spoolFile = createSpoolFile()) {
      p.file = spoolFile->file;
      p.keptPath = spoolFile->path;
    }
  }
  return p.file;
}

// Writes to the destination; output that finds no destination or is not
// written whole is noted as lost.
void put(PrinterState& p, std::string_view bytes) {
  if (bytes.empty()) return;
  std::FILE* f = output(p);
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fflush(f) != 0) p.lost = true;
}

int intOf(const Value& v) {
  if (!v.isNumber() || !std::isfinite(v.asDouble())) return 0;
  return static_cast<int>(std::clamp(v.asDouble(), 0.0, 100000.0));
}

}  // namespace

Value SETPRINTFILE(const Value& name, const Value& additive) {
  PrinterState& p = printer();
  Value previous = Value::text(p.name);
  if (!name.isText()) return previous;
  finish(p);
  p.name = name.asText();
  while (!p.name.empty() && p.name.back() == ' ') p.name.pop_back();
  p.additive = additive.isLogical() && additive.asLogical();
  // A file is opened (replaced) now, as directing printing to it promises, so
  // that a report that prints nothing does not leave the previous one there.
  // A printer port waits for output: an empty job is never spooled.
  if (!p.name.empty() && !spoolTargetOf(p.name)) output(p);
  return previous;
}

Value ISPRINTER() { return Value::logical(spoolerReady(SpoolTarget{})); }

bool printerPortReady(std::string_view port) {
  const std::optional<SpoolTarget> target = spoolTargetOf(port);
  return !target || spoolerReady(*target);
}

bool printerOutputDelivered() { return printer().lastDelivered; }

std::optional<std::string> takeUndeliveredNotice() {
  std::optional<std::string> notice;
  notice.swap(printer().undelivered);
  return notice;
}

void printerWrite(std::string_view text) {
  PrinterState& p = printer();
  put(p, text);
  p.col += static_cast<int>(text.size());
}

void printerMoveTo(int row, int col) {
  PrinterState& p = printer();
  if (row < p.row) __EJECT();
  std::string moves;
  if (row > p.row) {
    for (int i = p.row; i < row; ++i) moves += "\r\n";
    p.col = 0;
  }
  if (col < p.col) {
    moves += '\r';
    p.col = 0;
  }
  moves.append(static_cast<std::size_t>(col - p.col), ' ');
  printerWrite(moves);
  p.row = row;
  p.col = col;
}

void __EJECT() {
  PrinterState& p = printer();
  put(p, "\f");
  p.row = p.col = 0;
}

void SETPRC(const Value& row, const Value& col) {
  PrinterState& p = printer();
  p.row = intOf(row);
  p.col = intOf(col);
}

Value PROW() { return Value::integer(printer().row); }
Value PCOL() { return Value::integer(printer().col); }

}  // namespace talvor
