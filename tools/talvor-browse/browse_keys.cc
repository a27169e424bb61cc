/*
 * Keeps the tool's key list in one static table, built on first use. keyLines pads each key text
 * to a fixed column so the actions line up. showKeysOnScreen saves the screen area, draws those
 * lines in a frame, waits for a key and restores the area.
 */
#include "browse_keys.h"

#include "gui/console.h"
#include "services/keyboard.h"

namespace talvor::browse_tool {

namespace {

// A key text of up to 22 characters is padded with blanks; a longer one is cut by resize.
constexpr int kKeyColumn = 22;

Value num(int n) { return Value::integer(n); }

}  // namespace

const std::vector<KeyHelp>& browseKeys() {
  static const std::vector<KeyHelp> keys = {
      {"Up Down PgUp PgDn", "move through the records"},
      {"Ctrl+PgUp Ctrl+PgDn", "first / last record"},
      {"Left Right Home End", "column to column, first / last column"},
      {"Enter, or typing", "edit the cell (its record is locked meanwhile)"},
      {"Ins", "add a record"},
      {"Del", "delete the record (asks first)"},
      {"F1", "these keys"},
      {"F2", "edit the whole record"},
      {"F3", "seek a key in the order (natural: a record)"},
      {"F4", "next order; after the last one, natural order"},
      {"F5", "refresh: show what other users changed"},
      {"F7", "print the table to a printer or a file"},
      {"Esc", "quit"},
  };
  return keys;
}

std::vector<std::string> keyLines() {
  std::vector<std::string> lines;
  for (const auto& k : browseKeys()) {
    std::string line = k.keys;
    line.resize(kKeyColumn, ' ');
    lines.push_back(line + k.action);
  }
  return lines;
}

void showKeysOnScreen() {
  const std::vector<std::string> lines = keyLines();
  const int top = 4, left = 3, right = 76;
  // Thirteen lines give bottom 20: lines on rows 5 to 17, row 18 blank, the prompt on row 19.
  const int bottom = top + static_cast<int>(lines.size()) + 3;
  // Saved before drawing, so RESTSCREEN can put the browse back as it was.
  const Value saved = SAVESCREEN(num(top), num(left), num(bottom), num(right));
  DISPBOX(num(top), num(left), num(bottom), num(right), Value::text(std::string(kDoubleFrame) + " "));
  SAY(num(top), num(left + 2), Value::text(" talvor-browse keys "));
  for (std::size_t i = 0; i < lines.size(); ++i)
    SAY(num(top + 1 + static_cast<int>(i)), num(left + 2), Value::text(lines[i]));
  SAY(num(bottom - 1), num(left + 2), Value::text("Press any key to go back to the table."));
  INKEY(0.0);
  RESTSCREEN(num(top), num(left), num(bottom), num(right), saved);
}

}  // namespace talvor::browse_tool
