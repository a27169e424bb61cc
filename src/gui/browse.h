// The table browser (TBROWSEDB): a rectangle of the console showing rows of
// records in columns, with a highlight on the current cell that follows the
// record. It reaches the data only through its go-top, go-bottom and skip
// blocks (by default the current work area's DBGOTOP, DBGOBOTTOM and a DBSKIP
// walk), so a scope or a filter is the caller's.
//
// Movement messages only note what is asked; STABILIZE does the work one step
// at a time (first the movement, then one row drawn per call) and answers true
// once the display is complete. While it is not, the record pointer may stand
// on any row's record; when it is, the pointer is on the highlighted record and
// the screen cursor on the current cell.
// Each step reads at most the rows of one screen, whatever the table's size.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "gui/screen.h"
#include "services/value.h"

namespace talvor {

struct BrowseColumn {
  std::string heading;
  Value block;  // gives the cell's value on the current record
  Value cargo;  // the caller's (an edit rule, for instance)
  int width = 0;  // 0: from the heading and the first value shown
};

class Browse {
 public:
  Browse(int top, int left, int bottom, int right);

  // The data blocks; skip(n) moves up to n records and gives the count moved.
  std::function<void()> goTopBlock;
  std::function<void()> goBottomBlock;
  std::function<int(int)> skipBlock;
  // True when the pointer stands on no record (an empty table or scope).
  std::function<bool()> atEnd;

  std::string headSep;    // drawn under the headings, centred on each column separator
  std::string colSep = " ";
  bool autoLite = true;   // highlight the current cell once stable

  void addColumn(BrowseColumn column);
  BrowseColumn& column(int position) { return columns_[position - 1]; }
  int columnCount() const { return static_cast<int>(columns_.size()); }
  int colPos() const { return colPos_; }
  void setColPos(int position);
  int rowPos() const { return rowPos_; }
  int rowCount() const;
  bool stable() const { return stable_; }
  bool hitTop() const { return hitTop_; }
  bool hitBottom() const { return hitBottom_; }
  int top() const { return top_; }
  int left() const { return left_; }
  // The screen column where the current column starts.
  int currentColumnScreenCol() const;

  bool stabilize();
  void refreshAll();
  void refreshCurrent();
  void up();
  void down();
  void pageUp();
  void pageDown();
  void goTop();
  void goBottom();
  void left();
  void right();
  void home();
  void end();
  void panLeft();
  void panRight();
  void panHome();
  void panEnd();

 private:
  enum class Move { None, Rows, PageUp, PageDown, Top, Bottom };
  int skip(int n);
  void request(Move move, int rows = 0);
  void applyMove(Move move, int rows);
  void startRedraw();
  void drawRow(int row, bool present);
  void drawHeadings();
  void fitColumns();
  std::vector<int> visibleColumns() const;
  int dataTop() const;

  int top_, left_, bottom_, right_;
  std::vector<BrowseColumn> columns_;
  int colPos_ = 1;
  int leftColumn_ = 1;  // the first column shown
  int rowPos_ = 1;
  std::vector<std::pair<Move, int>> moves_;  // asked for since the last stabilisation
  bool stable_ = false;
  bool hitTop_ = false;
  bool hitBottom_ = false;
  bool configured_ = false;
  // Redraw in progress: rows still to draw, and where the pointer stands.
  bool redrawing_ = false;
  int nextRow_ = 0;      // the next row to draw (1-based)
  int pointerRow_ = 0;   // the row whose record the pointer stands on
  bool pastEnd_ = false; // the rows from nextRow_ on have no record
};

}  // namespace talvor
