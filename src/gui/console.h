// The run-time's character console on the port's screen (25 rows, 80 columns):
// boxes, clearing, saved and restored rectangles, the cursor, the output
// device, the colour setting (SETCOLOR) and the text labels placed at character rows and columns.
//
// Rows and columns outside the screen are clipped (console.h never fails on
// coordinates); numbers arrive as run-time values and a missing or non-numeric
// coordinate counts as 0 (bottom and right default to the screen's edge).
#pragma once

#include <string>
#include <string_view>

#include "gui/screen.h"
#include "services/value.h"

namespace talvor {

enum class ColourSlot { Standard = 0, Enhanced = 1, Border = 2, Background = 3, Unselected = 4 };

// One colour pair of the colour setting's language: foreground/background from
// N B G BG R RB GR W (or 0-15), "+" for a bright foreground, "*" for blink; "I"
// is inverse (N/W), "U" underline (shown as W/N), "X" blank (N/N). An empty or
// unreadable pair gives `fallback`.
Colour parseColourPair(std::string_view pair, Colour fallback);
// The colour of a slot of the current setting.
Colour consoleColour(ColourSlot slot = ColourSlot::Standard);

// A box over the rectangle: frame 1 single lines, 2 double lines, or a text of
// eight frame bytes (top-left, top, top-right, right, bottom-right, bottom,
// bottom-left, left) and an optional ninth byte that fills the inside; with
// eight or fewer the inside is left as it is.
void DISPBOX(const Value& top, const Value& left, const Value& bottom, const Value& right,
             const Value& frame = {}, const Value& colour = {});
// Clears the rectangle (lines absent or 0), or scrolls it up (lines > 0) or down
// (lines < 0), in the standard colour.
void SCROLL(const Value& top = {}, const Value& left = {}, const Value& bottom = {},
            const Value& right = {}, const Value& lines = {});
// The rectangle's cells as text (two bytes a cell), and putting such a text back.
Value SAVESCREEN(const Value& top = {}, const Value& left = {}, const Value& bottom = {},
                 const Value& right = {});
void RESTSCREEN(const Value& top, const Value& left, const Value& bottom, const Value& right,
                const Value& saved);

void SETPOS(const Value& row, const Value& col);
Value ROW();
Value COL();
// The position and the output of the current device: on the screen at the
// cursor (which moves past the text), on the printer at the print position.
void DEVPOS(const Value& row, const Value& col);
void DEVOUT(const Value& value, const Value& colour = {});
// A text label at a character row and column, in the standard colour: the
// cursor (or print position) ends after it.
void SAY(const Value& row, const Value& col, const Value& value);
// The output device: "SCREEN" or "PRINTER" ("PRINT" names the printer too).
// Returns the device before.
Value SETDEVICE(const Value& device = {});
bool printerIsDevice();

// A value as the console shows it: text as it is, numbers as STR, dates as
// DTOC, logicals as T or F, NIL as "NIL".
std::string displayText(const Value& value);

// The frames of DISPBOX 1 and 2.
inline constexpr std::string_view kSingleFrame = "\xDA\xC4\xBF\xB3\xD9\xC4\xC0\xB3";
inline constexpr std::string_view kDoubleFrame = "\xC9\xCD\xBB\xBA\xBC\xCD\xC8\xBA";

}  // namespace talvor
