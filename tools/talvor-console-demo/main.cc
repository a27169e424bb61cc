// talvor-console-demo [FOLDER]: the console procedures on a demo table: the
// screen frame, a button menu, a browse of the parts whose code begins with B
// (Enter edits a cell), a part edited with EDITREC and a password prompt.
// The table "parts" is written into FOLDER (default: a new folder under /tmp).
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "gui/browse.h"
#include "gui/console.h"
#include "gui/entry_field.h"
#include "gui/ui.h"
#include "rdd/db_commands.h"
#include "rdd/dbfntx/order_commands.h"
#include "rdd/table_ops.h"
#include "services/key_codes.h"
#include "services/keyboard.h"
#include "services/runtime.h"
#include "util/browse_navigation.h"
#include "util/prompts.h"
#include "util/record_editor.h"

namespace talvor {
namespace {

Value num(int n) { return Value::integer(n); }
Value txt(const std::string& s) { return Value::text(s); }

// Builds one row of a DBCREATE structure: name, type, length and zero decimals.
Value field(const char* name, const char* type, int len) {
  return Value::array({txt(name), txt(type), num(len), num(0)});
}

// Creates parts in the current folder with 8 A, 30 B and 8 C records, then indexes it on CODE. n
// runs over all 46 records, so names cycle through the eight entries. For example, n=10 is B003,
// named "Bolt 3", with QTY 70 and ACTIVE true because 10 % 3 is not 0.
void makeParts() {
  DBCREATE(txt("parts"), Value::array({field("CODE", "C", 4), field("NAME", "C", 16), field("QTY", "N", 5),
                                       field("ACTIVE", "L", 1)}));
  DBUSEAREA(Value::logical(false), Value(), txt("parts"));
  const char* names[] = {"Angle bar", "Beam", "Bolt", "Bracket", "Channel", "Plate", "Rod", "Tube"};
  int n = 0;
  for (char series : {'A', 'B', 'C'})
    for (int i = 1; i <= (series == 'B' ? 30 : 8); ++i, ++n) {
      char code[16];
      std::snprintf(code, sizeof code, "%c%03d", series, i);
      DBAPPEND();
      FIELDPUT(num(1), txt(code));
      FIELDPUT(num(2), txt(std::string(names[n % 8]) + " " + std::to_string(i)));
      FIELDPUT(num(3), num(n * 7 % 500));
      FIELDPUT(num(4), Value::logical(n % 3 != 0));
    }
  DBCREATEINDEX(txt("parts"), txt("CODE"));
}

// Returns a get/set block for a field by position. Given an argument, it stores that value first;
// either way it returns the field's current value, which is the form the browse columns and GETNEW
// use.
Value fieldBlock(int position) {
  return Value::block([position](std::span<const Value> args) {
    if (!args.empty()) FIELDPUT(num(position), args[0]);
    return FIELDGET(num(position));
  });
}

// Tests whether CODE starts with scope; rfind at position 0 checks only the prefix.
bool inScope(const std::string& scope) { return FIELDGET(num(1)).asText().rfind(scope, 0) == 0; }

// The browse of DB_BROWSE's shape: a full-block frame, the movement keys, Enter
// edits the current cell, Esc leaves.
void browseScope(const std::string& scope) {
  // The box area is saved so that leaving the browse restores what was under the frame.
  const Value saved = SAVESCREEN(num(3), num(4), num(21), num(75));
  DISPBOX(num(3), num(4), num(21), num(75), txt(std::string(8, '\xDB') + " "));
  Browse b(4, 5, 20, 74);
  b.headSep = "\xCD\xD1\xCD";
  b.colSep = " \xB3 ";
  b.goTopBlock = [scope] { GOTOTOP(txt(scope)); };
  b.goBottomBlock = [scope] { GOTOBOTT(txt(scope)); };
  // Skipping is bounded by the scope: MOVEPOINTER gets the prefix test, and its numeric result is
  // returned as the skip count.
  b.skipBlock = [scope](int n) {
    return static_cast<int>(MOVEPOINTER(num(n), [scope] { return inScope(scope); }).asDouble());
  };
  const char* headings[] = {"Code", "Name", "Qty", "Active"};
  for (int i = 1; i <= 4; ++i) b.addColumn({headings[i - 1], fieldBlock(i), {}, 0});
  GOTOTOP(txt(scope));
  for (;;) {
    // The display is stabilized completely before each key is read.
    while (!b.stabilize()) {
    }
    const int k = INKEY(0);
    switch (k) {
      // An INKEY result of 0 leaves the browse just as Esc does.
      case 0:
      case key::Esc: RESTSCREEN(num(3), num(4), num(21), num(75), saved); return;
      case key::Down: b.down(); break;
      case key::Up: b.up(); break;
      case key::PgDn: b.pageDown(); break;
      case key::PgUp: b.pageUp(); break;
      case key::CtrlPgUp: b.goTop(); break;
      case key::CtrlPgDn: b.goBottom(); break;
      case key::Right: b.right(); break;
      case key::Left: b.left(); break;
      case key::Home: b.home(); break;
      case key::End: b.end(); break;
      case key::CtrlLeft: b.panLeft(); break;
      case key::CtrlRight: b.panRight(); break;
      case key::CtrlHome: b.panHome(); break;
      case key::CtrlEnd: b.panEnd(); break;
      case key::Enter: {
        // Screen row of the current cell, 4 + 2 + rowPos - 1. For example, rowPos 1 gives row 6.
        const int row = 4 + 2 + b.rowPos() - 1;
        READIT(Value::logical(true), GETNEW(num(row), num(b.currentColumnScreenCol()), fieldBlock(b.colPos())));
        // The record is unlocked after the edit, and FORCESTBL is applied to the browse before the
        // next stabilize loop.
        DBUNLOCK();
        FORCESTBL(b);
        break;
      }
      default: break;  // other keys do nothing here
    }
  }
}

int run(int argc, char** argv) {
  std::string folder;
  if (argc > 1) {
    folder = argv[1];
  } else {
    // mkdtemp replaces XXXXXX in place, so pattern must be a writable array; if it fails, the
    // program exits with 1.
    char pattern[] = "/tmp/talvor-console-demo-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    folder = pattern;
  }
  // The table is created and opened by relative name, so the process must work from inside the
  // folder.
  if (chdir(folder.c_str()) != 0) {
    std::fprintf(stderr, "talvor-console-demo: cannot use folder %s\n", folder.c_str());
    return 1;
  }
  makeParts();
  rt().setPublic("_FOOTER", txt("Talvor"));
  rt().setPublic("_SCRNMSG", txt("Console demo - Esc leaves"));
  PAINTSCR({txt("Talvor console demo"), Value::logical(true), num(22), txt("demo")});
  for (;;) {
    const Value choice = DECBOXBUTTON(Value::array({txt("&Browse parts B"), txt("&Edit a part"), txt("&Password")}),
                                      Value(), txt("Console demo"));
    // A choice of 0 ends the loop; 1 to 3 are the menu entries in order.
    const int c = static_cast<int>(choice.asDouble());
    if (c == 0) break;
    if (c == 1) browseScope("B");
    if (c == 2) {
      // EDITREC is given the record number of the first B record, as positioned by GOTOTOP with
      // the scope.
      GOTOTOP(txt("B"));
      EDITREC(num(5), num(10), num(12), num(60), RECNO(), num(4));
    }
    if (c == 3) {
      Value word = txt("");
      const bool ok = MSGPWORD(txt("Sign in"), txt("Password:"), word).asLogical();
      STATDSP({txt(ok ? "Password taken" : "No password"), num(1)});
    }
  }
  DBCLOSEALL();
  return 0;
}

}  // namespace
}  // namespace talvor

int main(int argc, char** argv) { return talvor::run(argc, argv); }
