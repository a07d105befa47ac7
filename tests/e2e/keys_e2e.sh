#!/usr/bin/env bash
# Only a lone Esc ends the program: keys with modifiers and sequences the
# program does not know, all starting with an Esc byte, leave it running.
source "$(dirname "$0")/lib.sh"

menu="Flash Rom Writing Soft  GX5T Ver1.33"
dir=$(e2e_workdir)
cp "$E2E_ROOT/demo/DEMO.CFG" "$E2E_ROOT/demo/APP.SFL" "$dir/"

e2e_case "sequences that begin with Esc are not Esc"
e2e_start keys 80 25 "$dir" "$GX5T_BIN" DEMO.CFG
e2e_wait_for keys "$menu" 15
e2e_send keys C-Up M-x S-F1 M-Escape C-F12 M-Up
e2e_type keys $'\e[1;9X'   # no key of any terminal
e2e_type keys $'\e]0;t\a'  # a control string
e2e_type keys $'\e[12'     # a sequence cut off
sleep 1
e2e_assert_running keys
e2e_assert_has keys "$menu"
e2e_send keys Escape
e2e_assert_ended keys 0
e2e_stop keys

# A laggy link splits a key's sequence: each piece 100 ms after the one
# before. F1 must start a write (which fails at once here: COM1 names no
# device) and never end the program as an Esc would.
for pieces in "1b|4f 50" "1b 4f|50" "1b|5b 31 31 7e" "1b 5b 31|31 7e"; do
  e2e_case "F1 split as ${pieces//|/ + } 100 ms apart is F1"
  e2e_start split 80 25 "$dir" "$GX5T_BIN" --port 1=/nonexistent/gx5t-com1 DEMO.CFG
  e2e_wait_for split "$menu" 15
  IFS='|' read -r -a parts <<<"$pieces"
  e2e_send_hex_pieces split 0.1 "${parts[@]}"
  e2e_wait_for split "  I/O Error!! Err CODE =  68"
  e2e_assert_running split
  e2e_send split x  # answers " Press any key !! "
  e2e_wait_for split "$menu"
  e2e_assert_running split
  e2e_send split Escape
  e2e_assert_ended split 0
  e2e_stop split
done

# A lone Esc ends the program within a quarter of a second, at the menu and
# in the middle of a write (to the simulated board, slowed down to take
# seconds). The median of three: a shared machine may stall one run.
e2e_start_board "$dir" --turnaround 0.05
for where in menu write; do
  e2e_case "a lone Esc ends the program within a quarter of a second ($where)"
  times=()
  for try in 1 2 3; do
    e2e_start lone 80 25 "$dir" "$GX5T_BIN" --port 1="$E2E_BOARD_TTY" DEMO.CFG
    e2e_wait_for lone "$menu" 15
    if [ "$where" = write ]; then
      e2e_send lone F1
      e2e_wait_for lone " It completed synchronous detection."
      sleep 0.3
    fi
    times+=("$(e2e_ms_to_end lone Escape)")
    e2e_assert_ended lone 0
    e2e_assert_lacks lone " The writing of flash ROM completed."
    e2e_stop lone
  done
  median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n 2p)
  echo "Esc to the end of the program ($where): ${times[*]} ms (median $median)"
  [ "$median" -lt 250 ] || e2e_fail "Esc took $median ms to end the program"
done
