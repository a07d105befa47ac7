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

# The command line refuses mistakes before anything starts.
dir=$(e2e_workdir)
cp "$E2E_ROOT/demo/DEMO.CFG" "$dir/"
for option in --verbose -V -x; do
  e2e_case "unknown option $option: the usage on stderr, status 64"
  rc=0
  (cd "$dir" && "$GX5T_BIN" DEMO.CFG "$option" </dev/null >"$dir/out" 2>"$dir/err") || rc=$?
  [ "$rc" = 64 ] || e2e_fail "exit status $rc, not 64"
  grep -q "^gx5t: unknown option $option\$" "$dir/err" || e2e_fail "stderr: $(cat "$dir/err")"
  grep -q "^usage: gx5t" "$dir/err" || e2e_fail "no usage on stderr: $(cat "$dir/err")"
  [ ! -s "$dir/out" ] || e2e_fail "stdout: $(cat "$dir/out")"
done

e2e_case "every face of the program refuses a mistake with status 64"
for face in "" write gang convert info export ports; do
  rc=0
  (cd "$dir" && "$GX5T_BIN" $face --verbose DEMO.CFG </dev/null >"$dir/out" 2>"$dir/err") || rc=$?
  [ "$rc" = 64 ] || e2e_fail "gx5t $face --verbose: exit status $rc, not 64"
  grep -q "unknown option --verbose" "$dir/err" || e2e_fail "gx5t $face: stderr: $(cat "$dir/err")"
done

e2e_case "a mistyped subcommand is named as one, and no configuration is opened"
rc=0
(cd "$dir" && "$GX5T_BIN" wirte DEMO.CFG </dev/null >"$dir/out" 2>"$dir/err") || rc=$?
[ "$rc" = 64 ] || e2e_fail "exit status $rc, not 64"
grep -q "^gx5t: unknown subcommand wirte " "$dir/err" || e2e_fail "stderr: $(cat "$dir/err")"
[ ! -s "$dir/out" ] || e2e_fail "stdout: $(cat "$dir/out")"

e2e_case "--help says how to leave a start-up dialogue and which device each COM port is"
"$GX5T_BIN" --help --port 2=/dev/ttyUSB7 >"$dir/help"
grep -q "Ctrl-C leaves" "$dir/help" || e2e_fail "no Ctrl-C in --help"
grep -q "^  COM1 = /dev/ttyS0$" "$dir/help" || e2e_fail "no COM1 in --help"
grep -q "^  COM2 = /dev/ttyUSB7$" "$dir/help" || e2e_fail "no mapped COM2 in --help"

# Without a terminal the program can draw, one line on stderr and status 1.
check_refused() {
  local what=$1 reason=$2
  shift 2
  e2e_case "$what: one line on stderr, status 1"
  rc=0
  "$@" >"$dir/out" 2>"$dir/err" || rc=$?
  [ "$rc" = 1 ] || e2e_fail "exit status $rc, not 1 ($(cat "$dir/err"))"
  [ "$(wc -l <"$dir/err")" = 1 ] || e2e_fail "stderr: $(cat "$dir/err")"
  grep -q "$reason" "$dir/err" || e2e_fail "stderr: $(cat "$dir/err")"
}
check_refused "no terminal" "must be run in a terminal" sh -c 'cd "$0" && exec "$1" DEMO.CFG </dev/null' "$dir" "$GX5T_BIN"
for term in dumb unset no-such-type; do
  e2e_case "TERM=$term in a real terminal: one line, status 1"
  if [ "$term" = unset ]; then
    e2e_start badterm 80 25 "$dir" env -u TERM "$GX5T_BIN" DEMO.CFG
  else
    e2e_start badterm 80 25 "$dir" env TERM="$term" "$GX5T_BIN" DEMO.CFG
  fi
  e2e_assert_ended badterm 1
  case $term in
    dumb) e2e_assert_has badterm 'gx5t: the terminal type "dumb" cannot place the cursor' ;;
    unset) e2e_assert_has badterm "gx5t: TERM is not set" ;;
    *) e2e_assert_has badterm "gx5t does not know the terminal type \"$term\"" ;;
  esac
  e2e_assert_lacks badterm "Now measuring"
  e2e_stop badterm
done

e2e_case "host options after the configuration name are taken"
e2e_start late 80 25 "$dir" "$GX5T_BIN" DEMO.CFG --port 1=/nonexistent/gx5t-com1
e2e_wait_for late "$menu" 15
e2e_send late F1
e2e_wait_for late "cannot open /nonexistent/gx5t-com1"
e2e_send late x
e2e_wait_for late "$menu"
e2e_send late Escape
e2e_assert_ended late 0
e2e_stop late

e2e_case "a configuration named by its absolute host path is found"
elsewhere=$(e2e_workdir)
e2e_start absolute 80 25 "$elsewhere" "$GX5T_BIN" "$dir/DEMO.CFG"
e2e_wait_for absolute "$menu" 15
e2e_assert_has absolute "  COM_PORT = 1,  COM_SPEED = 115200 BPS"
e2e_assert_lacks absolute "No PATH"
e2e_send absolute Escape
e2e_assert_ended absolute 0
e2e_stop absolute

# A pasted answer reaches the program whole: the path and the name, pasted
# at once into the questions of a missing configuration.
e2e_case "pasted answers are taken whole"
sub="bench_images_revision_2026_q4"
mkdir -p "$dir/$sub"
cp "$E2E_ROOT/demo/DEMO.CFG" "$dir/$sub/FIRMWARE_BENCH_V12.CFG"
e2e_start paste 80 25 "$dir" "$GX5T_BIN" GONE.CFG
e2e_wait_for paste "  Input PATH="
e2e_type paste "$sub"$'\r'"FIRMWARE_BENCH_V12.CFG"$'\r'
e2e_wait_for paste "$menu" 15
e2e_assert_has paste "  COM_PORT = 1,  COM_SPEED = 115200 BPS"
e2e_send paste Escape
e2e_assert_ended paste 0
e2e_stop paste
