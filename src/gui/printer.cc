#include "gui/printer.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>

#include "services/runtime.h"

namespace talvor {

namespace {

struct PrinterState {
  std::string name;
  bool additive = false;
  std::FILE* file = nullptr;
  int row = 0;
  int col = 0;
  ~PrinterState() {
    if (file) std::fclose(file);
  }
};

PrinterState& printer() { return rt().component<PrinterState>(); }

// The device a port name stands for, or the name itself for a file.
std::string pathOf(const std::string& name) {
  std::string upper;
  for (char ch : name) upper.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(ch))));
  while (!upper.empty() && (upper.back() == ':' || upper.back() == ' ')) upper.pop_back();
  if (upper == "PRN") return "/dev/lp0";
  if (upper.size() == 4 && upper.rfind("LPT", 0) == 0 && upper[3] >= '1' && upper[3] <= '3')
    return std::string("/dev/lp") + char('0' + (upper[3] - '1'));
  return name;
}

std::FILE* output(PrinterState& p) {
  if (!p.file && !p.name.empty()) {
    p.file = std::fopen(pathOf(p.name).c_str(), p.additive ? "ab" : "wb");
    p.additive = true;  // once opened, later output adds to it
  }
  return p.file;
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
  if (p.file) std::fclose(p.file);
  p.file = nullptr;
  p.name = name.asText();
  while (!p.name.empty() && p.name.back() == ' ') p.name.pop_back();
  p.additive = additive.isLogical() && additive.asLogical();
  return previous;
}

Value ISPRINTER() { return Value::logical(access("/dev/lp0", W_OK) == 0); }

void printerWrite(std::string_view text) {
  PrinterState& p = printer();
  if (std::FILE* f = output(p)) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fflush(f);
  }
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
  if (std::FILE* f = output(p)) {
    std::fputc('\f', f);
    std::fflush(f);
  }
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
