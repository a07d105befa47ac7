#!/usr/bin/env bash
# Started as an operator starts it, on 80x25 and on the common 80x24: the
# calibration, then the main menu; Esc ends the program and the terminal is
# as it was. Esc is live during the calibration too.
source "$(dirname "$0")/lib.sh"

menu=" ******** Flash Rom Writing Soft  GX5T Ver1.33  February 21th, 2001 *******"

for rows in 25 24; do
  e2e_case "start with DEMO.CFG, see the menu, Esc ends it (80x$rows)"
  dir=$(e2e_workdir)
  cp "$E2E_ROOT/demo/DEMO.CFG" "$dir/"
  e2e_start menu 80 "$rows" "$dir" "$GX5T_BIN" DEMO.CFG
  e2e_wait_for menu "   Now measuring basic timer. Wait..."
  e2e_wait_for menu "$menu" 15
  # The banner is the top row, also on 24 rows (rows 1-24 are in view).
  [[ "$(e2e_row menu 1)" == "$menu"* ]] || e2e_fail "row 1 is \"$(e2e_row menu 1)\""
  e2e_send menu Escape
  e2e_assert_ended menu 0
  e2e_stop menu

  e2e_case "Esc during the calibration (80x$rows)"
  e2e_start calib 80 "$rows" "$dir" "$GX5T_BIN" DEMO.CFG
  e2e_wait_for calib "   Now measuring basic timer. Wait..."
  e2e_send calib Escape
  e2e_assert_ended calib 0 3
  e2e_stop calib
done
