// Key sequences that the terminal description does not list are decoded, or
// ignored: never read as Esc.
#include <gtest/gtest.h>

#include "gui/curses_console.h"
#include "services/key_codes.h"

namespace talvor {
namespace {

TEST(CursesKeys, SequencesOfOtherTerminalsAreDecodedOrIgnored) {
  // Each sequence is the text after the Esc byte; an expected key of 0 means the decoder drops the
  // sequence.
  const struct {
    const char* sequence;
    int key;
  } cases[] = {
      {"[A", key::Up},         {"OB", key::Down},       {"[C", key::Right},       {"[D", key::Left},
      {"[1~", key::Home},      {"[7~", key::Home},      {"OH", key::Home},        {"[4~", key::End},
      {"[8~", key::End},       {"[F", key::End},        {"[2~", key::Ins},        {"[3~", key::Del},
      {"[5~", key::PgUp},      {"[6~", key::PgDn},      {"[5;5~", key::CtrlPgUp}, {"[6;5~", key::CtrlPgDn},
      {"[1;5C", key::CtrlRight}, {"[1;5D", key::CtrlLeft}, {"[1;5H", key::CtrlHome}, {"[1;5F", key::CtrlEnd},
      {"OP", key::F1},         {"[11~", key::F1},       {"OQ", key::F2},          {"[15~", key::F5},
      {"[18~", key::F7},       {"[21~", key::F10},      {"[24~", 0},              {"[Z9", 0},
      {"[9~", 0},              {"[x", 0},               {"[", 0},                 {"X1", 0},
      {"[1;2A", key::Up},      {"[a1~", 0},
  };
  // The cases show a modifier of 2 in "[1;2A" still giving plain Up, while only the ";5" forms
  // give Ctrl keys; a lone "[" or a bad parameter like "[a1~" gives 0.
  for (const auto& c : cases) EXPECT_EQ(keyOfEscapeSequence(c.sequence), c.key) << c.sequence;
}

}  // namespace
}  // namespace talvor
