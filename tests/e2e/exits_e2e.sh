#!/usr/bin/env bash
# The program killed from outside, or by Ctrl-C, ends by that signal and
# leaves the terminal as it found it.
source "$(dirname "$0")/lib.sh"

menu="Flash Rom Writing Soft  GX5T Ver1.33"
dir=$(e2e_workdir)
cp "$E2E_ROOT/demo/DEMO.CFG" "$dir/"

run_until_menu() {
  e2e_start "$1" 80 24 "$dir" "$GX5T_BIN" DEMO.CFG
  e2e_wait_for "$1" "$menu" 15
}

e2e_case "Ctrl-C"
run_until_menu ctrlc
e2e_send ctrlc C-c
e2e_assert_ended ctrlc 130
e2e_stop ctrlc

for sig in TERM HUP SEGV; do
  e2e_case "SIG$sig"
  run_until_menu "sig$sig"
  e2e_signal "sig$sig" "$sig"
  e2e_assert_ended "sig$sig" $((128 + $(kill -l "$sig")))
  e2e_stop "sig$sig"
done

# The terminal goes away and no hang-up signal reaches the program (nohup,
# a launcher that traps HUP): it ends all the same, at once, as by the end
# key, instead of reading an ended terminal for ever.
for where in "main menu" "start menu"; do
  e2e_case "the window closed with HUP ignored ($where)"
  if [ "$where" = "main menu" ]; then
    e2e_start hup 80 24 "$dir" sh -c 'trap "" HUP; exec "$0" "$@"' "$GX5T_BIN" DEMO.CFG
    e2e_wait_for hup "$menu" 15
  else
    e2e_start hup 80 24 "$dir" sh -c 'trap "" HUP; exec "$0" "$@"' "$GX5T_BIN"
    e2e_wait_for hup " Select No ?"
  fi
  pid=$(e2e_pid hup)
  e2e_close hup
  rc=$(e2e_wait_ended hup 3)
  if kill -0 "$pid" 2>/dev/null; then e2e_fail "the program still runs"; fi
  [ "$rc" = 129 ] || e2e_fail "exit status $rc, not 129"
done

# The same in the middle of a write to the simulated board (slowed down to
# take seconds): the write stops there, it does not go on to the end.
e2e_case "the window closed with HUP ignored in the middle of a write"
wdir=$(e2e_workdir)
cp "$E2E_ROOT"/demo/DEMO.CFG "$E2E_ROOT"/demo/APP.SFL "$wdir"/
e2e_start_board "$wdir" --turnaround 0.05
e2e_start hupwrite 80 25 "$wdir" sh -c 'trap "" HUP; exec "$0" "$@"' "$GX5T_BIN" --port 1="$E2E_BOARD_TTY" DEMO.CFG
e2e_wait_for hupwrite "$menu" 15
e2e_send hupwrite F1
e2e_wait_for hupwrite " It completed synchronous detection."
sleep 0.5  # some pages written
pid=$(e2e_pid hupwrite)
e2e_close hupwrite
rc=$(e2e_wait_ended hupwrite 3)
if kill -0 "$pid" 2>/dev/null; then e2e_fail "the program still runs"; fi
[ "$rc" = 129 ] || e2e_fail "exit status $rc, not 129"
written=$(stat -c %s "$wdir/flash.bin" 2>/dev/null || echo 0)
sleep 1
[ "$(stat -c %s "$wdir/flash.bin" 2>/dev/null || echo 0)" = "$written" ] || e2e_fail "pages were still written after the end"
# 64 pages of 128 bytes make the whole image: the write was under way and
# did not finish.
[ "$written" -gt 0 ] || e2e_fail "no page was written before the window closed"
[ "$written" -lt $((64 * 128)) ] || e2e_fail "the write went on to the end ($written bytes)"

# However it ends, the program leaves its port's DTR (+5V) and RTS (MD)
# low: both switched on in the COM test menu, on a pty that has the modem
# lines of a UART, then the end key, Ctrl-C, a signal, a crash, the window
# closed.
ldir=$(e2e_workdir)
cp "$E2E_ROOT/demo/DEMO.CFG" "$ldir/"
e2e_board "$ldir" lines
for end in Escape C-c TERM SEGV window; do
  e2e_case "both lines on in the COM test menu, then $end: both low"
  case_dir=$(e2e_workdir)
  e2e_modem_lines "$case_dir" "$E2E_BOARD_TTY"
  if [ "$end" = window ]; then
    e2e_start lines 80 25 "$ldir" "${E2E_MODEM_LINES[@]}" sh -c 'trap "" HUP; exec "$0" "$@"' "$GX5T_BIN" \
      --port 1="$E2E_BOARD_TTY" DEMO.CFG
  else
    e2e_start lines 80 25 "$ldir" "${E2E_MODEM_LINES[@]}" "$GX5T_BIN" --port 1="$E2E_BOARD_TTY" DEMO.CFG
  fi
  e2e_wait_for lines "$menu" 15
  e2e_send lines F4
  e2e_wait_for lines "    RS232C OFF"
  e2e_send lines 1
  e2e_wait_for lines "   +5V CNTL ON  DTR(4pin)= H (+12V)"
  e2e_send lines 2
  e2e_wait_for lines "    MD CNTL ON  RTS(4pin)= H (+12V)"
  [ "$(e2e_lines "$case_dir")" = "DTR=1 RTS=1" ] || e2e_fail "the lines in the menu: $(e2e_lines "$case_dir")"
  case $end in
    Escape | C-c) e2e_send lines "$end" ;;
    window) e2e_close lines ;;
    *) e2e_signal lines "$end" ;;
  esac
  e2e_wait_ended lines >/dev/null
  [ "$(e2e_lines "$case_dir")" = "DTR=0 RTS=0" ] || e2e_fail "the lines after the end: $(e2e_lines "$case_dir")"
  e2e_stop lines
done
