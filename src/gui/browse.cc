/*
 * Draws a table browse in the screen window given at construction: headings, then one row per
 * record, moved through the caller's skip, goTop, goBottom and atEnd blocks. Movement calls only
 * queue requests and mark the browse unstable; stabilize does the work one increment per call. Its
 * first call applies the queued moves, draws the headings and steps back to the record of the
 * first row. Each later call draws one row, and the last one returns to the current record, lights
 * its cell and returns true. Column moves recompute which columns fit from leftColumn_ and force a
 * full redraw.
 */
#include "gui/browse.h"

#include <algorithm>

#include "gui/console.h"
#include "gui/ui.h"

namespace talvor {

// The bottom is clamped to at least the top and the right to at least the left, so the window is
// never inverted.
Browse::Browse(int top, int left, int bottom, int right)
    : top_(std::clamp(top, 0, kScreenRows - 1)),
      left_(std::clamp(left, 0, kScreenCols - 1)),
      bottom_(std::clamp(bottom, top_, kScreenRows - 1)),
      right_(std::clamp(right, left_, kScreenCols - 1)) {
  ui().noteClass("TBROWSE");
}

void Browse::addColumn(BrowseColumn column) {
  ui().noteClass("TBCOLUMN");
  columns_.push_back(std::move(column));
  // A column without a width is sized at the next stabilize.
  configured_ = false;
  refreshAll();
}

void Browse::setColPos(int position) {
  // The current column is kept at 1 or more even with no columns. leftColumn_ then moves left, or
  // right one column at a time, until the current column is visible.
  colPos_ = std::clamp(position, 1, std::max(1, columnCount()));
  while (colPos_ < leftColumn_) --leftColumn_;
  for (auto v = visibleColumns(); !v.empty() && colPos_ > v.back(); v = visibleColumns()) ++leftColumn_;
  refreshAll();
}

// Data starts below the heading line, one row lower when a heading separator is drawn: with top 2
// and a separator, the first data row is 4.
int Browse::dataTop() const { return top_ + 1 + (headSep.empty() ? 0 : 1); }

// At least one data row is kept, even when the window is too short.
int Browse::rowCount() const { return std::max(1, bottom_ - dataTop() + 1); }

int Browse::skip(int n) {
  if (n == 0) return 0;
  // Returns how many records actually moved; with no skip block nothing moves.
  return skipBlock ? skipBlock(n) : 0;
}

void Browse::refreshAll() {
  stable_ = false;
  redrawing_ = false;
}

void Browse::refreshCurrent() { refreshAll(); }

void Browse::request(Move move, int rows) {
  // Consecutive row moves merge into one request: up, then down twice, becomes a single Rows
  // request of +1.
  if (move == Move::Rows && !moves_.empty() && moves_.back().first == Move::Rows)
    moves_.back().second += rows;
  else
    moves_.emplace_back(move, rows);
  stable_ = false;
}

void Browse::up() { request(Move::Rows, -1); }
void Browse::down() { request(Move::Rows, 1); }
void Browse::pageUp() { request(Move::PageUp); }
void Browse::pageDown() { request(Move::PageDown); }
void Browse::goTop() { request(Move::Top); }
void Browse::goBottom() { request(Move::Bottom); }

std::vector<int> Browse::visibleColumns() const {
  std::vector<int> shown;
  int used = 0;
  const int width = right_ - left_ + 1;
  for (int c = leftColumn_; c <= columnCount(); ++c) {
    // The first column needs no separator and is always shown, even when wider than the window.
    // With width 20 and a 3-character separator, columns of 8 fit as 8, then 8 + 3 = 11 for 19 in
    // all; a third would need 30.
    const int need = columns_[c - 1].width + (shown.empty() ? 0 : static_cast<int>(colSep.size()));
    if (!shown.empty() && used + need > width) break;
    used += need;
    shown.push_back(c);
  }
  return shown;
}

int Browse::currentColumnScreenCol() const {
  int col = left_;
  for (int c : visibleColumns()) {
    if (c == colPos_) return col;
    col += columns_[c - 1].width + static_cast<int>(colSep.size());
  }
  // When the current column is not visible, the left edge is used.
  return left_;
}

void Browse::left() {
  if (colPos_ > 1) setColPos(colPos_ - 1);
}

void Browse::right() {
  if (colPos_ < columnCount()) setColPos(colPos_ + 1);
}

void Browse::home() {
  const auto v = visibleColumns();
  if (!v.empty()) setColPos(v.front());
}

void Browse::end() {
  const auto v = visibleColumns();
  if (!v.empty()) setColPos(v.back());
}

void Browse::panLeft() {
  if (leftColumn_ > 1) --leftColumn_;
  const auto v = visibleColumns();
  // Panning may push the current column out of view on the right, so it is pulled back to the last
  // visible column.
  if (!v.empty() && colPos_ > v.back()) colPos_ = v.back();
  refreshAll();
}

void Browse::panRight() {
  auto v = visibleColumns();
  if (!v.empty() && v.back() < columnCount()) ++leftColumn_;
  // The current column never stays left of the new first visible column.
  colPos_ = std::max(colPos_, leftColumn_);
  refreshAll();
}

void Browse::panHome() {
  leftColumn_ = 1;
  colPos_ = 1;
  refreshAll();
}

void Browse::panEnd() { setColPos(columnCount()); }

void Browse::fitColumns() {
  for (auto& c : columns_) {
    if (c.width > 0) continue;
    // The width comes from the heading and the current record's value, at least 1 and at most the
    // window width.
    const int valueWidth = c.block.isBlock() ? static_cast<int>(displayText(c.block.call()).size()) : 0;
    c.width = std::max({static_cast<int>(c.heading.size()), valueWidth, 1});
    c.width = std::min(c.width, right_ - left_ + 1);
  }
  configured_ = true;
}

void Browse::drawHeadings() {
  Screen& screen = ui().screen();
  const Colour colour = consoleColour();
  const int width = right_ - left_ + 1;
  screen.fill(ScreenRect{top_, left_, top_, right_}, ' ', colour);
  std::string sepLine(static_cast<std::size_t>(width), headSep.empty() ? ' ' : headSep[0]);
  int col = 0;
  bool first = true;
  for (int c : visibleColumns()) {
    if (!first) {
      // The heading separator is centred under the column separator: with a 3-character column
      // separator and a 1-character heading separator, the offset is (3 - 1) / 2 = 1.
      const int centre = col + (static_cast<int>(colSep.size()) - static_cast<int>(headSep.size())) / 2;
      for (std::size_t i = 0; i < headSep.size(); ++i)
        if (centre + static_cast<int>(i) >= 0 && centre + static_cast<int>(i) < width)
          sepLine[centre + i] = headSep[i];
      screen.put(top_, left_ + col, colSep, colour);
      col += static_cast<int>(colSep.size());
    }
    first = false;
    screen.put(top_, left_ + col, columns_[c - 1].heading.substr(0, columns_[c - 1].width), colour);
    col += columns_[c - 1].width;
  }
  if (!headSep.empty()) screen.put(top_ + 1, left_, sepLine, colour);
}

void Browse::drawRow(int row, bool present) {
  Screen& screen = ui().screen();
  const Colour standard = consoleColour();
  const Colour enhanced = consoleColour(ColourSlot::Enhanced);
  const int screenRow = dataTop() + row - 1;
  screen.fill(ScreenRect{screenRow, left_, screenRow, right_}, ' ', standard);
  int col = left_;
  bool first = true;
  for (int c : visibleColumns()) {
    if (!first) {
      screen.put(screenRow, col, colSep.substr(0, std::max(0, right_ - col + 1)), standard);
      col += static_cast<int>(colSep.size());
    }
    first = false;
    const BrowseColumn& column = columns_[c - 1];
    std::string text = present && column.block.isBlock() ? displayText(column.block.call()) : "";
    text.resize(static_cast<std::size_t>(column.width), ' ');
    // The highlight is drawn only in the final pass: nextRow_ past rowCount means every row is
    // drawn, and the record pointer must be on the current row.
    const bool lit = present && autoLite && row == rowPos_ && c == colPos_ && pointerRow_ == rowPos_ &&
                     nextRow_ > rowCount();
    if (col <= right_) screen.put(screenRow, col, text.substr(0, right_ - col + 1), lit ? enhanced : standard);
    col += column.width;
  }
}

void Browse::applyMove(Move move, int moveRows) {
  const int rows = rowCount();
  switch (move) {
    case Move::None: break;
    case Move::Rows: {
      const int moved = skip(moveRows);
      // A move that gets nowhere marks the top or bottom as hit in its direction.
      if (moved == 0) (moveRows > 0 ? hitBottom_ : hitTop_) = true;
      rowPos_ = std::clamp(rowPos_ + moved, 1, rows);
      break;
    }
    case Move::PageDown: {
      const int moved = skip(rows);
      if (moved == 0) hitBottom_ = true;
      // A short page down, one that moves fewer than a page of records, puts the cursor on the
      // last row.
      if (moved < rows) rowPos_ = rows;
      break;
    }
    case Move::PageUp: {
      const int moved = skip(-rows);
      if (moved == 0) hitTop_ = true;
      if (-moved < rows) rowPos_ = 1;
      break;
    }
    case Move::Top:
      if (goTopBlock) goTopBlock();
      rowPos_ = 1;
      break;
    case Move::Bottom:
      if (goBottomBlock) goBottomBlock();
      rowPos_ = rows;
      break;
  }
}

void Browse::startRedraw() {
  // From the current record back to the record of the first row.
  const int back = -skip(-(rowPos_ - 1));
  if (back < rowPos_ - 1) rowPos_ = back + 1;
  pointerRow_ = 1;
  nextRow_ = 1;
  pastEnd_ = atEnd && atEnd();
  redrawing_ = true;
}

bool Browse::stabilize() {
  if (stable_) return true;
  if (!configured_) fitColumns();
  if (!moves_.empty()) {
    hitTop_ = hitBottom_ = false;
    for (auto [move, rows] : moves_) applyMove(move, rows);
    moves_.clear();
    // Applied moves force a fresh redraw from the first row.
    redrawing_ = false;
  }
  if (!redrawing_) {
    drawHeadings();
    startRedraw();
    ui().screenChanged();
    return false;
  }
  if (nextRow_ <= rowCount()) {
    // The pointer moves one record for each new row. Once a skip fails, the remaining rows are
    // drawn blank.
    if (nextRow_ > pointerRow_ && !pastEnd_) {
      if (skip(1) == 1)
        ++pointerRow_;
      else
        pastEnd_ = true;
    }
    drawRow(nextRow_, !pastEnd_ && pointerRow_ == nextRow_);
    ++nextRow_;
    return false;
  }
  // Every row is drawn: back to the current record, which gets the highlight.
  if (rowPos_ > pointerRow_) rowPos_ = pointerRow_;
  // Skips back from the last drawn record to the current one (a negative or zero count).
  skip(rowPos_ - pointerRow_);
  pointerRow_ = rowPos_;
  // The current row is redrawn lit; it is blank only when the first row is already at the end, an
  // empty table.
  drawRow(rowPos_, !(pastEnd_ && pointerRow_ == 1 && atEnd && atEnd()));
  redrawing_ = false;
  stable_ = true;
  // The screen cursor rests on the current cell, where an entry field for it goes.
  Screen& screen = ui().screen();
  screen.cursorRow = dataTop() + rowPos_ - 1;
  screen.cursorCol = currentColumnScreenCol();
  ui().screenChanged();
  return true;
}

}  // namespace talvor
