#!/usr/bin/env bash
# The import with the desktop backend under a virtual X server: the progress
# window is there while the run goes on and gone at its end; a failing run shows
# the error dialog with its buttons, and its "&Quit" key ends the run with exit 1
# and Error.log; without a display the run falls back to the terminal with one
# line on stderr. Screenshots of both windows are left in ARTEFACTS.
#
# Usage: import_windows.sh TALVOR-IMPORT TALVOR-DEMO ARTEFACTS
set -euo pipefail
import_bin=$1 demo_bin=$2 artefacts=$3
if [ -z "${TALVOR_UNDER_XVFB:-}" ]; then
  export TALVOR_UNDER_XVFB=1
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi
# The X libraries keep allocations for the life of the process; they are not ours.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"
mkdir -p "$artefacts"
work=$(mktemp -d "${TMPDIR:-/tmp}/talvor-desktop.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# wait_for_window TITLE: the id of the first window with that title, waiting
# up to 30 s; empty when none came.
wait_for_window() {
  local id
  for _ in $(seq 1 1500); do
    id=$(xdotool search --name "^$1\$" 2>/dev/null | head -1 || true)
    if [ -n "$id" ]; then echo "$id"; return; fi
    sleep 0.02
  done
}
has_window() { xwininfo -root -tree | grep -q "\"$1\""; }

echo "== a clean run shows the progress window while it goes on"
"$demo_bin" "$work/clean" --rows 30000 >/dev/null
(cd "$work/clean" && TALVOR_UI=desktop "$import_bin" >"$work/clean.out" 2>&1) &
pid=$!
progress=$(wait_for_window "Importing SAP Data")
[ -n "$progress" ] || fail "no window \"Importing SAP Data\" appeared"
import -window root "$artefacts/progress-dialog.png"
status=0; wait "$pid" || status=$?
[ "$status" -eq 0 ] || { cat "$work/clean.out"; fail "clean run exit $status"; }
! has_window "Importing SAP Data" || fail "the progress window is still there after the run"
echo "progress window $progress seen; exit 0; gone at the end"

echo "== a failing run shows the error dialog; its Quit key ends the run"
"$demo_bin" "$work/broken" --rows 100 >/dev/null
printf 'not a table at all, just text.................................' >"$work/broken/finph.dbf"
(cd "$work/broken" && TALVOR_UI=desktop TALVOR_ON_ERROR=ask "$import_bin" >"$work/broken.out" 2>&1) &
pid=$!
dialog=$(wait_for_window "Error")
[ -n "$dialog" ] || { kill "$pid"; fail "no error dialog appeared"; }
has_window "Importing SAP Data" || fail "the progress window is gone while the error dialog asks"
buttons=$(xprop -id "$dialog" _TALVOR_BUTTONS | sed 's/^[^"]*"//; s/"$//')
expected='&Quit\t&Retry\t&Default\tSee Error.log file'
[ "$buttons" = "$expected" ] || fail "error dialog buttons: $buttons"
sleep 0.2  # let the window draw before the picture
import -window root "$artefacts/error-dialog.png"
xdotool key --window "$dialog" q 2>/dev/null || true
status=0; wait "$pid" || status=$?
[ "$status" -eq 1 ] || { cat "$work/broken.out"; fail "quit from the dialog gave exit $status"; }
[ -s "$work/broken/Error.log" ] || fail "no Error.log after quit"
grep -q "Corruption detected" "$work/broken/Error.log" || fail "Error.log does not name the error"
echo "error dialog $dialog with its buttons; q: exit 1, Error.log written"

echo "== without a display the run falls back to the terminal"
"$demo_bin" "$work/nodisplay" --rows 100 >/dev/null
status=0
(cd "$work/nodisplay" && DISPLAY=:9999 TALVOR_UI=desktop "$import_bin" >"$work/nodisplay.out" 2>&1) || status=$?
[ "$status" -eq 0 ] || { cat "$work/nodisplay.out"; fail "fallback run exit $status"; }
[ "$(grep -c "no desktop window can be shown" "$work/nodisplay.out")" -eq 1 ] || fail "no single fallback line"
echo "fallback: one line, exit 0"
