/*
 * Tests the user interface layer through a RecordingBackend, which logs each draw, pump, close and
 * message as a text event, keeps a screen grid and answers from scripted keys and error choices,
 * and through a TerminalBackend whose output goes to a memory stream. Each fixture resets the run
 * time and installs a TestClock with setClock, so timed notices and throttled redraws move fake
 * time instead of waiting. Tests build dialogs and controls, show them with activate or runModal,
 * and compare the event list, the screen text or the answer with what is expected. Error policies,
 * set directly or read from environment variables, decide the answer when nobody is asked.
 */
#include "gui/ui.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "gui/console.h"
#include "gui/error_policy.h"
#include "gui/none_backend.h"
#include "services/key_codes.h"
#include "gui/recording_backend.h"
#include "gui/terminal_backend.h"
#include "gui/test_clock.h"
#include "services/runtime.h"

namespace talvor {
namespace {

class UiTest : public ::testing::Test {
 protected:
  // The run time is reset first, and only then are the clock and backend installed on it; rec_
  // keeps a non-owning pointer to the backend, whose unique_ptr is moved into the UI layer.
  void SetUp() override {
    rt().reset();
    clock_ = std::make_shared<TestClock>();
    setClock(clock_);
    auto backend = std::make_unique<RecordingBackend>();
    rec_ = backend.get();
    useUiBackend(std::move(backend));
  }
  // Resets the run time again so the next test starts from the state SetUp builds.
  void TearDown() override { rt().reset(); }
  std::shared_ptr<TestClock> clock_;
  RecordingBackend* rec_ = nullptr;
};

TEST_F(UiTest, BoundTextControlShowsTheVariableAtEachRefresh) {
  std::string message = "Please Wait..";
  Ui& u = ui();
  const int dialog = u.createDialog("Importing SAP Data", DialogRect{6, 10, 13, 68});
  const int control = u.createTextControl(dialog, 1, 3, 180, 12, [&] { return message; });
  u.refresh(control);  // not shown yet: nothing to draw
  u.activate(dialog);
  message = "Step two";
  // Only the second value is drawn here; the first text event comes from activate, which draws the
  // control with the message as it stood then.
  u.refresh(control);
  // SYSREFRESH pumps the backend and passes on its result: true when nothing is scripted, and
  // false once pumpResults scripts a false.
  EXPECT_TRUE(SYSREFRESH());
  rec_->pumpResults = {false};
  EXPECT_FALSE(SYSREFRESH());
  u.end(dialog);
  u.refresh(control);  // a control of an ended dialog is gone
  const std::vector<std::string> expected{
      "dialog Importing SAP Data 90,79,196,537", "text Please Wait..", "text Step two", "pump",
      "pump", "close Importing SAP Data", "pump"};
  EXPECT_EQ(rec_->events, expected);
}

TEST_F(UiTest, ClassesInUseInOrderOfFirstCreation) {
  Ui& u = ui();
  u.createFont(FontSpec{"Arial", 0, -12, true});
  const int d = u.createDialog("a", {});
  u.createTextControl(d, 0, 0, 1, 1, [] { return std::string(); });
  u.createDialog("b", {});
  // Each class is listed once, in the order it was first created, so the second dialog adds
  // nothing; font 1 is the one font created, and an unknown number gives nullptr.
  EXPECT_EQ(u.classesInUse(), (std::vector<std::string>{"FONT", "DIALOG", "TEXTCONTROL"}));
  ASSERT_NE(u.font(1), nullptr);
  EXPECT_EQ(u.font(1)->height, -12);
  EXPECT_EQ(u.font(99), nullptr);
}

TEST_F(UiTest, MessageBoxesAndTimedNoticeOnTheRunTimesClock) {
  // As the expected events show, MSGINFO titles its box Information and MSGALERT titles its box
  // Alert.
  MSGINFO("saved");
  MSGALERT("no table");
  MSGWAIT("Unable to add record.", "Information", 2);
  CURSORWAIT();
  CURSORARROW();
  const std::vector<std::string> expected{
      "info Information: saved", "alert Alert: no table",
      "notice Information: Unable to add record. (2 s)", "notice closed", "cursor wait",
      "cursor arrow"};
  EXPECT_EQ(rec_->events, expected);
  // MSGWAIT spends its two seconds sleeping on the TestClock, so the test takes no real time and
  // can check the total slept.
  EXPECT_DOUBLE_EQ(clock_->slept, 2.0);
}

TEST_F(UiTest, ErrorDialogButtonsAndAnswers) {
  struct Case {
    bool retry, dflt;
    std::vector<ErrorChoice> script;
    ErrorChoice expected;
    const char* buttons;
  };
  const Case cases[] = {
      {false, false, {}, ErrorChoice::Quit, "[&Quit|See Error.log file]"},
      {true, true, {ErrorChoice::Retry}, ErrorChoice::Retry,
       "[&Quit|&Retry|&Default|See Error.log file]"},
      {false, true, {ErrorChoice::Default}, ErrorChoice::Default,
       "[&Quit|&Default|See Error.log file]"},
      // an answer the dialog does not offer closes it
      {false, false, {ErrorChoice::Default}, ErrorChoice::Quit, "[&Quit|See Error.log file]"},
      // "See Error.log file" keeps the dialog open
      {false, true, {ErrorChoice::SeeLog, ErrorChoice::Default}, ErrorChoice::Default,
       "[&Quit|&Default|See Error.log file]"},
  };
  for (const Case& c : cases) {
    // SetUp runs again for each case, giving it a fresh run time and a new RecordingBackend, and
    // pointing rec_ at that backend.
    SetUp();
    rec_->errorChoices.assign(c.script.begin(), c.script.end());
    ErrorDialogSpec dialogSpec{"Error X/1  Y", {"Called from A(1)"}, c.retry, c.dflt};
    int seen = 0;
    EXPECT_EQ(ui().errorDialog(dialogSpec, [&] { ++seen; }), c.expected);
    // The log callback runs once only when the first scripted answer is SeeLog; in every other
    // case it never runs.
    EXPECT_EQ(seen, c.script.empty() || c.script[0] != ErrorChoice::SeeLog ? 0 : 1);
    ASSERT_FALSE(rec_->events.empty());
    // The last event lists the buttons: in every case Quit and the log button are shown, and Retry
    // and Default appear only when the spec offers them.
    EXPECT_NE(rec_->events.back().find(c.buttons), std::string::npos) << rec_->events.back();
  }
}

// A plain dialog with three buttons on one row, run on the console.
int threeButtons(Ui& u) {
  const int d = u.createDialog("Pick", {});
  // Each accelerator letter follows the ampersand; 1, 2 and 3 are the values runModal returns when
  // that button is pressed.
  for (auto [caption, result] : {std::pair{"&Alpha", 1}, {"&Beta", 2}, {"&Gamma", 3}}) {
    Control b;
    b.kind = ControlKind::Button;
    b.caption = caption;
    b.result = result;
    u.addControl(d, b);
  }
  u.dialog(d)->defaultResult = 1;
  // The empty-keys case shows that unattendedResult is what runModal returns when the keys run out
  // without an answer.
  u.dialog(d)->unattendedResult = 1;
  return d;
}

TEST_F(UiTest, ModalRunAnswersFromKeys) {
  struct Case {
    std::vector<int> keys;
    int expected;
  };
  const Case cases[] = {
      {{'g'}, 3},                      // accelerator letter, either case
      {{9, 9, 13}, 3},                 // Tab moves the focus, Enter presses
      {{4, 19, 19, 13}, 3},            // Right then Left twice wraps round
      {{27}, 0},                       // Esc closes: the close result
      {{1000, 'x', 13}, 1},            // keys the dialog does not know are ignored
      {{}, 1},                         // nobody answers: the unattended result
  };
  // Traces: Tab twice moves the focus from Alpha to Beta to Gamma; Right goes to Beta, Left back
  // to Alpha, and Left again wraps to Gamma, so Enter gives 3.
  for (const Case& c : cases) {
    SetUp();
    rec_->keys.assign(c.keys.begin(), c.keys.end());
    EXPECT_EQ(ui().runModal(threeButtons(ui())), c.expected) << c.keys.size();
    // Every case must use up all its scripted keys by the time the dialog closes.
    EXPECT_TRUE(rec_->keys.empty());
    // The close event records the result, for example 0 after Esc.
    EXPECT_EQ(rec_->events.back(), "close Pick -> " + std::to_string(c.expected));
  }
}

TEST_F(UiTest, ModalDialogIsDrawnCentredAndTheScreenRestored) {
  // A row of marks on screen row 12 shows where the modal box covers the screen and whether the
  // screen is put back afterwards.
  ui().screen().put(12, 0, std::string(80, '#'), kPlainColour);
  const int d = threeButtons(ui());
  Control text;
  text.caption = "Choose one";
  ui().dialog(d)->controls.insert(ui().dialog(d)->controls.begin(), text);
  std::string during;
  // A key source that looks at the screen before it answers.
  rec_->keys = {9};
  // The key source reads rows 9 to 14 while the box is up, then answers with Beta's accelerator,
  // so runModal returns 2.
  setKeySource([&] {
    during = rec_->screenText(9, 14);
    return 'b';
  });
  EXPECT_EQ(ui().runModal(d), 2);
  // The box is 32 columns wide, two corners around 30, so centring it on 80 columns leaves 24 on
  // each side; the title fills 12 + 6 + 12 = 30. Its five rows start at row 10 and row 9 stays
  // blank, while row 12, the box's empty line, still shows the marks outside the box.
  const std::string side(24, ' ');
  EXPECT_EQ(during, "\n" + side + "\xDA" + std::string(12, '\xC4') + " Pick " + std::string(12, '\xC4') +
                        "\xBF\n" + side + "\xB3 Choose one" + std::string(19, ' ') + "\xB3\n" +
                        std::string(24, '#') + "\xB3" + std::string(30, ' ') + "\xB3" +
                        std::string(24, '#') + "\n" + side +
                        "\xB3 [ Alpha ] [ Beta ] [ Gamma ] \xB3\n" + side + "\xC0" +
                        std::string(30, '\xC4') + "\xD9");
  // After the run the screen is as before.
  EXPECT_EQ(rec_->screenText(12, 12), std::string(80, '#'));
}

TEST_F(UiTest, LongMessageIsWrappedAtBlanksNotCutOffAtTheBox) {
  const std::string text =
      " <Esc>-Exit without Validation; <Ins>-Add ; <Enter> to Accept OR Cursor Keys and a word that goes on";
  std::string during;
  // A key source that looks at the screen before it closes the box.
  setKeySource([&] {
    during = rec_->screenText();
    return key::Enter;
  });
  MSGINFO(text, "Information");
  // The first line ends at the last blank that fits; the rest is on the line below.
  const std::size_t first = during.find("<Esc>-Exit");
  ASSERT_NE(first, std::string::npos) << during;
  const std::size_t lineEnd = during.find('\n', first);
  const std::string firstLine = during.substr(first, lineEnd - first);
  const std::string secondLine = during.substr(lineEnd + 1, during.find('\n', lineEnd + 1) - lineEnd - 1);
  auto inside = [](std::string line) {  // the line's text within the box's frame
    line = line.substr(0, line.find('\xB3'));
    return line.substr(0, line.find_last_not_of(' ') + 1);
  };
  EXPECT_EQ(inside(firstLine), "<Esc>-Exit without Validation; <Ins>-Add ; <Enter> to Accept OR Cursor");
  // The second line's text starts two characters after its left frame character, which leaves out
  // the frame and its blank margin.
  EXPECT_EQ(inside(secondLine.substr(secondLine.find('\xB3') + 2)), "Keys and a word that goes on");
}

TEST_F(UiTest, ErrorDialogOnTheConsoleTakesAcceleratorKeys) {
  rec_->type("xd");  // x is no button's letter
  ErrorDialogSpec request{"Error DBCMD/2001  Workarea not in use", {"Called from A(1)"}, false, true};
  // This dialog offers Quit, Default and the log button, so the ignored x is followed by d, which
  // picks Default.
  EXPECT_EQ(ui().errorDialog(request, {}), ErrorChoice::Default);
  rec_->keys = {9, 9, 13};  // "See Error.log file" has no accelerator
  int logs = 0;
  EXPECT_EQ(ui().errorDialog(request, [&] { ++logs; }), ErrorChoice::Quit);  // keys run out
  // Tab twice moves from Quit past Default to the log button, and Enter there runs the callback
  // once while the dialog stays open until the keys run out.
  EXPECT_EQ(logs, 1);
}

TEST_F(UiTest, PolicyAnswersTheErrorDialogWithoutAsking) {
  // No choice is scripted, so the answer comes from the Default policy, which applies because the
  // spec offers Default.
  useUiBackend(std::make_unique<RecordingBackend>(), ErrorPolicy::Default);
  ErrorDialogSpec request{"m", {}, true, true};
  EXPECT_EQ(ui().errorDialog(request, {}), ErrorChoice::Default);
}

TEST(ErrorPolicy, UnattendedAnswers) {
  const ErrorDialogSpec both{"m", {}, true, true};
  const ErrorDialogSpec none{"m", {}, false, false};
  // Ask falls back to Quit when nobody can be asked, and Default and Retry fall back to Quit when
  // the spec does not offer them.
  EXPECT_EQ(unattendedChoice(ErrorPolicy::Ask, both), ErrorChoice::Quit);
  EXPECT_EQ(unattendedChoice(ErrorPolicy::Quit, both), ErrorChoice::Quit);
  EXPECT_EQ(unattendedChoice(ErrorPolicy::Default, both), ErrorChoice::Default);
  EXPECT_EQ(unattendedChoice(ErrorPolicy::Retry, both), ErrorChoice::Retry);
  EXPECT_EQ(unattendedChoice(ErrorPolicy::Default, none), ErrorChoice::Quit);
  EXPECT_EQ(unattendedChoice(ErrorPolicy::Retry, none), ErrorChoice::Quit);

  // An unknown value such as bogus falls back to Ask, and so does an unset variable.
  const std::pair<const char*, ErrorPolicy> env[] = {{"ask", ErrorPolicy::Ask},
                                                     {"quit", ErrorPolicy::Quit},
                                                     {"default", ErrorPolicy::Default},
                                                     {"retry", ErrorPolicy::Retry},
                                                     {"bogus", ErrorPolicy::Ask}};
  for (auto [value, policy] : env) {
    setenv("TALVOR_ON_ERROR", value, 1);
    EXPECT_EQ(errorPolicyFromEnvironment(), policy) << value;
  }
  // Unsetting the variable leaves the process environment as later tests expect it.
  unsetenv("TALVOR_ON_ERROR");
  EXPECT_EQ(errorPolicyFromEnvironment(), ErrorPolicy::Ask);
}

TEST(UiEnvironment, TalvorUiChoosesTheBackend) {
  setenv("TALVOR_UI", "none", 1);
  // none gives a silent backend; terminal and an unset variable both give a backend that can
  // report lines.
  EXPECT_TRUE(backendFromEnvironment()->can(Capability::Silent));
  setenv("TALVOR_UI", "terminal", 1);
  EXPECT_TRUE(backendFromEnvironment()->can(Capability::LineReport));
  unsetenv("TALVOR_UI");
  EXPECT_TRUE(backendFromEnvironment()->can(Capability::LineReport));
}

// A terminal backend writing into memory, with a scripted input.
class TerminalTest : public ::testing::Test {
 protected:
  // Output goes to an open_memstream buffer, which buf_ and len_ describe after each flush.
  void SetUp() override {
    rt().reset();
    clock_ = std::make_shared<TestClock>();
    setClock(clock_);
    out_ = open_memstream(&buf_, &len_);
  }
  // Closes the streams and frees the buffer but leaves the pointers set, so the error-dialog test
  // clears them itself before running SetUp again.
  void TearDown() override {
    if (out_) std::fclose(out_);
    std::free(buf_);
    if (in_) std::fclose(in_);
    rt().reset();
  }
  Ui& start(bool terminal, ErrorPolicy policy = ErrorPolicy::Ask, const char* input = "") {
    // input_ keeps the text alive for as long as in_ reads it, and the size plus one also passes
    // the terminating NUL to fmemopen; the Ui returned uses the new backend with the given error
    // policy.
    input_ = input;
    in_ = fmemopen(input_.data(), input_.size() + 1, "r");
    TerminalStreams s{out_, in_, terminal, terminal};
    return useUiBackend(std::make_unique<TerminalBackend>(s), policy);
  }
  std::string output() {
    // The flush is needed first, because open_memstream updates buf_ and len_ only on a flush or a
    // close.
    std::fflush(out_);
    return std::string(buf_, len_);
  }
  void runSteps(Ui& u, int counts) {
    std::string message;
    const int d = u.createDialog("Importing SAP Data", {6, 10, 13, 68});
    const int c = u.createTextControl(d, 1, 3, 180, 12, [&] { return message; });
    message = "Processing A...";
    u.activate(d);
    for (int i = 1; i <= counts; ++i) {
      message = "Records Added to DATA1 " + std::to_string(i);
      u.refresh(c);
      // Each step moves the test clock on by 0.0001 s, so 100000 steps span ten seconds of fake
      // time.
      clock_->time += 0.0001;
    }
    message = "Processing B...";
    u.refresh(c);
    u.end(d);
  }
  std::shared_ptr<TestClock> clock_;
  char* buf_ = nullptr;
  std::size_t len_ = 0;
  std::FILE* out_ = nullptr;
  std::FILE* in_ = nullptr;
  std::string input_;
};

TEST_F(TerminalTest, WithoutTerminalOneLinePerStepAndTheLastCount) {
  Ui& u = start(false);
  runSteps(u, 100000);
  // With no terminal each step gets its own line, and of the 100000 counts only the first and the
  // last are printed.
  EXPECT_EQ(output(),
            "Importing SAP Data: Processing A...\n"
            "Importing SAP Data: Records Added to DATA1 1\n"
            "Importing SAP Data: Records Added to DATA1 100000\n"
            "Importing SAP Data: Processing B...\n");
}

TEST_F(TerminalTest, OnTerminalCountsRedrawInPlaceThrottled) {
  Ui& u = start(true);
  runSteps(u, 100000);  // ten seconds of counting on the test clock
  const std::string out = output();
  std::size_t redraws = 0;
  // Each redraw starts with a carriage return, so counting them counts redraws; about 20 a second
  // over ten seconds gives the window of 150 to 215.
  for (char ch : out) redraws += ch == '\r';
  EXPECT_GE(redraws, 150u);
  EXPECT_LE(redraws, 215u);  // about 20 a second, plus the steps
  // The last count and the final step are both drawn, each followed by the erase-to-end-of-line
  // escape, and only the final step ends with a newline.
  EXPECT_NE(out.find("\rImporting SAP Data: Records Added to DATA1 100000\033[K"
                     "\rImporting SAP Data: Processing B...\033[K\n"),
            std::string::npos);
}

TEST_F(TerminalTest, ErrorDialogAnswers) {
  struct Case {
    bool terminal;
    ErrorPolicy policy;
    const char* input;
    ErrorChoice expected;
    int logShown;
  };
  const Case cases[] = {
      {false, ErrorPolicy::Ask, "d\n", ErrorChoice::Quit, 0},  // nobody to ask: quit
      {false, ErrorPolicy::Default, "", ErrorChoice::Default, 0},
      {true, ErrorPolicy::Ask, "x\nd\n", ErrorChoice::Default, 0},
      {true, ErrorPolicy::Ask, "s\nQ\n", ErrorChoice::Quit, 1},
      {true, ErrorPolicy::Ask, "r\n", ErrorChoice::Quit, 0},  // retry not offered; input ends
      {true, ErrorPolicy::Retry, "", ErrorChoice::Quit, 0},
  };
  for (const Case& c : cases) {
    // Clearing in_ and buf_ after TearDown means each case gets streams of its own from SetUp and
    // start.
    TearDown();
    in_ = nullptr;
    buf_ = nullptr;
    SetUp();
    Ui& u = start(c.terminal, c.policy, c.input);
    ErrorDialogSpec dialogSpec{"Error DBCMD/2001  Workarea not in use: DBSKIP", {"Called from A(3)"},
                         false, true};
    int shown = 0;
    EXPECT_EQ(u.errorDialog(dialogSpec, [&] { ++shown; }), c.expected) << c.input;
    EXPECT_EQ(shown, c.logShown) << c.input;
    // Only a dialog that asks shows itself; an answer given without asking is
    // told by the error handler.
    const bool asked = c.terminal && c.policy == ErrorPolicy::Ask;
    EXPECT_EQ(output().find("Error description: Error DBCMD/2001  Workarea not in use: DBSKIP") != std::string::npos,
              asked)
        << c.input;
  }
}

}  // namespace
}  // namespace talvor

namespace talvor {
namespace {

TEST(Console, ColourPairsAndBoxes) {
  // Each text that parses gives its own attribute; Q/Z and the empty text give the fallback 0x42
  // passed as the second argument, while X gives 0x00 instead.
  const std::pair<const char*, int> pairs[] = {{"W/N", 0x07}, {"N/W", 0x70}, {"W+/B", 0x1F}, {"gr+/n", 0x0E},
                                               {"N/BG", 0x30}, {"i", 0x70},   {"X", 0x00},    {"Q/Z", 0x42},
                                               {"", 0x42},     {"15/1", 0x1F}};
  for (auto [text, attr] : pairs) EXPECT_EQ(parseColourPair(text, 0x42), attr) << text;

  // This plain TEST has no fixture, so it resets the run time itself at both ends.
  rt().reset();
  auto backend = std::make_unique<RecordingBackend>();
  RecordingBackend& rec = *backend;
  useUiBackend(std::move(backend));
  // The box covers rows 1 to 3 and columns 2 to 6, five columns with three inside the corners, and
  // each row of screenText(1, 3) starts with the blank columns 0 and 1.
  DISPBOX(Value::integer(1), Value::integer(2), Value::integer(3), Value::integer(6), Value::integer(2));
  const Value saved = SAVESCREEN(Value::integer(1), Value::integer(2), Value::integer(3), Value::integer(6));
  EXPECT_EQ(rec.screenText(1, 3), "  \xC9\xCD\xCD\xCD\xBB\n  \xBA   \xBA\n  \xC8\xCD\xCD\xCD\xBC");
  // Scrolling the whole 25 by 80 screen clears it, so its text is 25 empty rows joined by 24
  // newlines.
  SCROLL(Value::integer(0), Value::integer(0), Value::integer(24), Value::integer(79));
  EXPECT_EQ(rec.screenText(), std::string(24, '\n'));
  // RESTSCREEN writes back the region saved before the clear, which brings back the box's top row.
  RESTSCREEN(Value::integer(1), Value::integer(2), Value::integer(3), Value::integer(6), saved);
  EXPECT_EQ(rec.screenText(1, 1), "  \xC9\xCD\xCD\xCD\xBB");
  // Coordinates off the screen are cut, never a fault.
  DISPBOX(Value::integer(-5), Value::integer(70), Value::integer(40), Value::integer(200), Value::text("12345678"));
  // Row 24 has only columns 78 and 79 left, so abc is cut to ab, and the cursor row afterwards is
  // 24.
  SAY(Value::integer(24), Value::integer(78), Value::text("abc"));
  EXPECT_EQ(rec.screenLines[24].substr(78), "ab");
  EXPECT_EQ(ROW().asDouble(), 24);
  rt().reset();
}

}  // namespace
}  // namespace talvor
