#include "util/report_paging.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "gui/console.h"
#include "gui/printer.h"
#include "services/functions.h"
#include "services/runtime.h"
#include "util/recording_ui_test.h"

namespace talvor {
namespace {

Value num(double n) { return Value::integer(static_cast<int64_t>(n)); }
Value text(const std::string& s) { return Value::text(s); }
Value logical(bool b) { return Value::logical(b); }
Value list(ValueArray items) { return Value::array(std::move(items)); }

// A model of a character printer written from the printer's rules: a row below
// the head is reached with line breaks (CR LF), a row above it only after a
// form feed, a column left of the head with a carriage return, then spaces.
class PrinterModel {
 public:
  void at(int row, int col, const std::string& s) {
    if (row < row_) eject();
    if (row > row_) {
      for (; row_ < row; ++row_) bytes += "\r\n";
      col_ = 0;
    }
    if (col < col_) {
      bytes += '\r';
      col_ = 0;
    }
    bytes.append(static_cast<std::size_t>(col - col_), ' ');
    bytes += s;
    col_ = col + static_cast<int>(s.size());
  }
  void eject() {
    bytes += '\f';
    row_ = col_ = 0;
  }
  int row() const { return row_; }
  int col() const { return col_; }
  std::string bytes;

 private:
  int row_ = 0, col_ = 0;
};

// The page text as a person sees it: pages split at form feeds, lines at CR LF,
// a carriage return overprinting from column 0 (blanks leave what is there).
std::vector<std::vector<std::string>> pagesOf(const std::string& bytes) {
  std::vector<std::vector<std::string>> pages(1, std::vector<std::string>(1));
  std::size_t col = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char ch = bytes[i];
    auto& line = pages.back().back();
    if (ch == '\f') {
      pages.emplace_back(1);
      col = 0;
    } else if (ch == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
      pages.back().emplace_back();
      col = 0;
      ++i;
    } else if (ch == '\r') {
      col = 0;
    } else {
      if (line.size() <= col) line.resize(col + 1, ' ');
      if (ch != ' ') line[col] = ch;
      ++col;
    }
  }
  return pages;
}

class ReportPaging : public RecordingUiTest {
 protected:
  void SetUp() override {
    RecordingUiTest::SetUp();
    // No test may reach a real print spooler.
    setenv("CUPS_SERVER", (folder_ / "no-spooler.sock").c_str(), 1);
    declareReportSettings();
    rt().setPublic("_COMPANY", text("Talvor Metals"));
    rt().setPublic("_SYSDATE", CTOD(text("03/11/24")));
    rt().setPublic("_FOOTER", text("Confidential"));
    rt().setPublic("_NORMAL", text("CHR(18)"));
    rt().setPublic("_CONDENSED", text("CHR(15)"));
    rt().setPublic("TPAGENO", num(0));
    rt().setPublic("TLINE", num(99));
    SETPRINTFILE(text("report.prn"));
    SETDEVICE(text("PRINT"));
  }
  void TearDown() override {
    unsetenv("CUPS_SERVER");
    RecordingUiTest::TearDown();
  }

  static double publicNumber(const char* name) { return rt().findPublic(name)->asDouble(); }
  // Ends printing and gives what reached the file.
  std::string finished() {
    SETPRINTFILE(text(""));
    return fileBytes("report.prn");
  }
};

TEST_F(ReportPaging, DeclaresTheSettingsTheHostLeftOut) {
  rt().reset();
  rt().setPublic("_PORT", text("REPORT.TXT"));
  declareReportSettings();
  EXPECT_EQ(rt().findPublic("_PORT")->asText(), "REPORT.TXT");
  EXPECT_EQ(rt().findPublic("TLINE")->asDouble(), 0);
  EXPECT_EQ(rt().findPublic("TPAGENO")->asDouble(), 0);
  EXPECT_TRUE(rt().findPublic("_SYSDATE")->isDate());
  for (const char* name : {"_COMPANY", "_FOOTER", "_PRINTER", "_NORMAL", "_CONDENSED", "_WIDE", "_BOLD", "_INIT1", "_INIT2"})
    EXPECT_EQ(rt().findPublic(name)->asText(), "") << name;
  rt().reset();
  declareReportSettings();
  EXPECT_EQ(rt().findPublic("_PORT")->asText(), "LPT1");
}

// One column "Item" at 0 and a detail value.
ValueArray oneLine(double width, const std::string& value, double needed = 0, double last = 56) {
  return {num(width), list({}), list({list({num(0), text("Item"), text(value)})}), num(needed), num(last)};
}

TEST_F(ReportPaging, NeededLinesThatDoNotFitStartANewPageWithTheFooterOfTheOldOne) {
  REPLGEN(oneLine(40, "first"));  // page 1: no eject before it
  EXPECT_EQ(publicNumber("TPAGENO"), 1);
  rt().setPublic("TLINE", num(50));
  REPLGEN(oneLine(40, "fits"));  // 6 lines left, none needed
  EXPECT_EQ(publicNumber("TPAGENO"), 1);
  EXPECT_EQ(publicNumber("TLINE"), 51);
  rt().setPublic("TLINE", num(50));
  REPLGEN(oneLine(40, "needs ten", 10));
  EXPECT_EQ(publicNumber("TPAGENO"), 2);
  const auto pages = pagesOf(finished());
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].front().front(), '\x12');  // the first page starts with the normal sequence, no form feed
  ASSERT_EQ(pages[0].size(), 60u);              // the footer at row 56 + 3
  EXPECT_EQ(pages[0][59], " ----Confidential----");
  EXPECT_EQ(pages[0][50], "fits");
  // The company centred at (40 - 13) / 2 = 13, after the sequence's byte.
  EXPECT_EQ(pages[1][0], "\x12" + std::string(12, ' ') + "Talvor Metals");
  EXPECT_EQ(pages[1][2], "Page:   2" + std::string(13, ' ') + "Date: 03/11/24");  // the date at 40 - 18
  EXPECT_EQ(pages[1][7], "needs ten");
}

TEST_F(ReportPaging, WideReportsAreCondensedAndNarrowOnesNormal) {
  REPLGEN(oneLine(132, "wide"));
  rt().setPublic("TLINE", num(99));
  REPLGEN(oneLine(80, "narrow"));
  const auto pages = pagesOf(finished());
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0][0].substr(0, 1), "\x0f");
  EXPECT_EQ(pages[0][0].find("Talvor Metals"), 59u);
  EXPECT_EQ(pages[1][0].substr(0, 1), "\x12");
  EXPECT_EQ(pages[1][3], std::string(80, '_'));
}

TEST_F(ReportPaging, FurtherDetailLinesAdvanceOnceOneHasBeenPrinted) {
  struct Case {
    std::vector<std::string> further;  // the values of triples 2, 3, ... of the one column
    int linesAdvanced;
  } cases[] = {
      {{""}, 1},                 // nothing further: the detail line only
      {{"&%$"}, 2},              // printed blank, but the line counts
      {{"x"}, 2},
      {{"", "x"}, 2},            // an empty line before the first printed one does not advance
      {{"x", ""}, 3},            // the mark is not reset: the empty line after advances too
      {{"&%$xyz", "", ""}, 4},   // "&%$" compared as the first characters only
      {{"   "}, 1},              // blanks are empty
  };
  rt().setPublic("TLINE", num(10));
  rt().setPublic("TPAGENO", num(1));
  for (const auto& c : cases) {
    ValueArray column = {num(0), text("H"), text("detail")};
    for (const auto& v : c.further) column.insert(column.end(), {num(2), text("h"), text(v)});
    const double before = publicNumber("TLINE");
    REPLGEN({num(40), list({}), list({list(column)})});
    EXPECT_EQ(publicNumber("TLINE"), before + c.linesAdvanced) << c.further.size() << " " << c.further[0];
  }
  const auto pages = pagesOf(finished());
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0][14], "  x");  // the third case: "x" on the line under its detail, at column 2
  EXPECT_EQ(pages[0][10], "detail");
}

TEST_F(ReportPaging, HeadingsSeparatorAndClosingLines) {
  const Value columns = list({list({num(0), text("Code"), text("A1"), num(0), text("Group"), text("G7")}),
                              list({num(10), text("Name"), text("Angle"), num(12), text("Size"), text("")})});
  REPLGEN({num(30), list({text("Stock"), text("by code")}), columns, Value(), Value(), logical(false), logical(true),
           text("="), logical(false)});  // any closing value but NIL closes
  REPLGEN({num(30), list({text("Stock"), text("by code")}), columns, Value(), Value(), logical(false), logical(true),
           text("-")});
  const auto pages = pagesOf(finished());
  ASSERT_EQ(pages.size(), 1u);
  const std::vector<std::string> expected = {
      "\x12" + std::string(7, ' ') + "Talvor Metals",
      "",
      "            Stock",
      "           by code",
      "            Date: 03/11/24",
      std::string(30, '_'),
      "Code      Name",
      "Group       Size",
      std::string(30, '_'),
      "",
      std::string(30, '='),
      "A1        Angle",
      "G7",
      std::string(30, '='),
      std::string(30, '-'),
      "A1        Angle",
      "G7",
  };
  std::vector<std::string> got(pages[0].begin(), pages[0].end());
  while (!got.empty() && got.back().empty()) got.pop_back();
  EXPECT_EQ(got, expected);
}

TEST_F(ReportPaging, HeaderWithoutGapRulePageNumberOrDate) {
  REPLGEN({num(20), list({text("T")}), list({list({num(1), text("H"), text("v")})}), Value(), Value(),
           logical(false), logical(false), Value(), Value(), Value(), logical(false), logical(false)});
  EXPECT_EQ(publicNumber("TLINE"), 7);
  const auto pages = pagesOf(finished());
  const std::vector<std::string> expected = {"\x12  Talvor Metals", "         T", "", " H",
                                             std::string(20, '_'), "", " v"};
  EXPECT_EQ(pages[0], expected);
}

TEST_F(ReportPaging, ControlSequencesAreExpressions) {
  PCONTROL(text(""), num(5), num(5));
  PCONTROL(text("   "), num(5), num(5));
  EXPECT_EQ(PROW().asDouble(), 0);
  EXPECT_EQ(PCOL().asDouble(), 0);
  PCONTROL(text("CHR(27)+'(s'+LTRIM(STR(16.67,6,2))+'H'"), num(1), num(2));
  std::vector<RuntimeError> errors;
  rt().errorHandler = [&errors](RuntimeError& e) {
    errors.push_back(e);
    return ErrorAnswer{};
  };
  PCONTROL(text("CHR(27"), num(3), num(0));  // does not compile: the handler hears of it, nothing is written
  EXPECT_EQ(errors.size(), 1u);
  EXPECT_EQ(finished(), "\r\n  \x1b(s16.67H");
}

TEST_F(ReportPaging, PresetEndsTheReportAndReturnsToTheScreen) {
  REPLGEN(oneLine(40, "only"));
  PRESET(logical(true), Value(), num(20));
  EXPECT_EQ(publicNumber("TLINE"), 0);
  EXPECT_EQ(PROW().asDouble(), 0);
  EXPECT_FALSE(printerIsDevice());
  EXPECT_EQ(SETPRINTFILE().asText(), "");
  const auto pages = pagesOf(fileBytes("report.prn"));
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].size(), 24u);  // footer at 20 + 3
  EXPECT_EQ(pages[0][23], " ----Confidential----");
  EXPECT_EQ(pages[1], std::vector<std::string>{"\x12"});  // the normal sequence after the eject
  EXPECT_TRUE(ui_->eventsStartingWith("info").empty());
}

TEST_F(ReportPaging, PresetWithoutFooterOnlyEjects) {
  REPLGEN(oneLine(40, "only"));
  PRESET(logical(true), logical(false));
  const std::string bytes = fileBytes("report.prn");
  EXPECT_EQ(bytes.find("----"), std::string::npos);
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "\f\x12");
}

// 1,000 detail lines of two columns, each with a further line whose values vary
// (empty, "&%$", text), against a model of the page layout built from the
// layout's own rules.
TEST_F(ReportPaging, AThousandLineReportMatchesItsPageLayoutByteForByte) {
  const int width = 60, last = 56;
  const std::string company = "Talvor Metals";
  std::mt19937 random(20240311);
  struct Line {
    std::string code, name, group, note;
  };
  std::vector<Line> lines;
  for (int i = 0; i < 1000; ++i) {
    const int kind = static_cast<int>(random() % 4);
    lines.push_back({"C" + std::to_string(1000 + i), "Item " + std::to_string(random() % 100000),
                     kind == 1 ? "&%$" : kind == 2 ? "G" + std::to_string(i % 7) : "",
                     kind == 3 ? "note " + std::to_string(i) : ""});
  }

  for (const auto& l : lines) {
    const Value columns = list({list({num(0), text("Code"), text(l.code), num(2), text("Group"), text(l.group)}),
                                list({num(12), text("Name"), text(l.name), num(14), text(""), text(l.note)})});
    REPLGEN({num(width), list({text("Stock report")}), columns});
  }
  PRESET(logical(true));

  PrinterModel m;
  int pageNo = 0, tline = 99;
  const std::string rule(static_cast<std::size_t>(width), '_');
  for (const auto& l : lines) {
    if (tline > last) {
      if (pageNo > 0) {
        m.at(last + 3, 0, " ----Confidential----");
        m.eject();
      }
      m.at(0, 0, "\x12");
      ++pageNo;
      m.at(0, (width - static_cast<int>(company.size())) / 2, company);
      m.at(2, (width - 12) / 2, "Stock report");
      const std::string page = std::to_string(pageNo);
      m.at(3, 0, "Page: " + std::string(3 - std::min<std::size_t>(3, page.size()), ' ') + page);
      m.at(3, width - 18, "Date: 03/11/24");
      m.at(4, 0, rule);
      m.at(5, 0, "Code");
      m.at(5, 12, "Name");
      m.at(6, 2, "Group");
      m.at(6, 14, "");
      m.at(7, 0, rule);
      tline = 9;
    }
    m.at(tline, 0, l.code);
    m.at(tline, 12, l.name);
    ++tline;
    bool printed = false;
    if (!l.group.empty()) {
      m.at(tline, 2, l.group == "&%$" ? "" : l.group);
      printed = true;
    }
    if (!l.note.empty()) {
      m.at(tline, 14, l.note);
      printed = true;
    }
    if (printed) ++tline;
  }
  m.at(last + 3, 0, " ----Confidential----");
  m.eject();
  m.at(m.row(), m.col(), "\x12");

  const std::string written = fileBytes("report.prn");
  EXPECT_EQ(written.size(), m.bytes.size());
  EXPECT_TRUE(written == m.bytes);
  EXPECT_GT(pageNo, 20);
  EXPECT_EQ(publicNumber("TPAGENO"), pageNo);
}

TEST_F(ReportPaging, BadArgumentsWriteWhatTheyCanWithoutFailing) {
  REPLGEN({});
  REPLGEN({num(1e12), list({}), list({}), Value(), Value(), Value(), Value(), text("*"), Value()});
  REPLGEN({num(-5)});
  REPLGEN({text("wide"), text("titles"), list({text("not a column"), list({num(3)})}), text("x"), Value(),
           text("yes")});
  REPLGEN({num(10), list({num(5)}), list({list({num(0), text("H"), num(42), num(0)})}), Value(), Value(), Value(),
           Value(), num(7), logical(true)});
  EJECTPG(text("row"));
  PRESET(text("yes"), num(1), text("last"));
  EXPECT_FALSE(printerIsDevice());
}

}  // namespace
}  // namespace talvor
