#!/usr/bin/env bash
# gx5t write as a script runs it, against gx5t-target on a pseudo-terminal,
# for each way the simulated board lets a write end: the exit status, the
# last line on stdout or stderr, the board's flash against the image, the
# log line's fields. Also: --progress json parsed as JSON Lines (also at a
# --progress-interval), two writes
# sharing one log, the signals, --trace in both faces of the program.
source "$(dirname "$0")/lib.sh"

expect_last() {  # STREAM TEXT: the last line of out or err begins with TEXT
  local last
  last=$(tail -n 1 "$dir/$1")
  [[ "$last" == "$2"* ]] || e2e_fail "the last line of std$1 is \"$last\", not \"$2...\""
}
# log_check FILE PYTHON-CONDITION...: every line parses and the last satisfies each condition on `r`.
log_check() {
  local file=$1
  shift
  "$PYTHON" - "$file" "$@" <<'PY' || e2e_fail "the log line: see above"
import json, sys
lines = open(sys.argv[1], encoding="utf-8").read().splitlines()
records = [json.loads(l) for l in lines]
r = records[-1]
for cond in sys.argv[2:]:
    if not eval(cond):
        print("log line fails", cond, ":", json.dumps(r), file=sys.stderr)
        sys.exit(1)
PY
}
# Waits (bounded) until the board has programmed its first page.
wait_first_page() {
  local deadline=$((SECONDS + 15))
  until [ -s "$dir/board.bin" ]; do
    [ "$SECONDS" -lt "$deadline" ] || e2e_fail "no page was programmed"
    sleep 0.02
  done
}
flash_is_image() { cmp -s "$dir/image.bin" "$dir/board.bin" || e2e_fail "the flash differs from the image"; }
flash_is_empty() { [ ! -s "$dir/board.bin" ] || e2e_fail "the board's flash is not empty"; }

e2e_case "a good write: status 0, the checksum last, the flash equals the image, the log line"
e2e_setup
e2e_board "$dir" board
e2e_run_write --port 1="$E2E_BOARD_TTY" --log "$dir/log" DEMO.CFG
e2e_expect_rc 0
expect_last out " Firmware Checksum = \$$sum"
[ ! -s "$dir/err" ] || e2e_fail "stderr of a good write: $(cat "$dir/err")"
e2e_stop_boards
flash_is_image
image_sha=$(sha256sum "$dir/APP.SFL" | cut -d' ' -f1)
log_check "$dir/log" "r['status'] == 0" "r['ng_code'] == 0" "r['mode'] == 'app'" "r['port'] == 'COM1'" \
  "r['device'] == '$E2E_BOARD_TTY'" "r['firmware_checksum'] == '$sum'" "r['images'][0]['sha256'] == '$image_sha'" \
  "r['images'][0]['pages'] == 64" "r['build'].startswith('1.33 ')" "r['start_time'] <= r['end_time']" \
  "r['end_time'].endswith('Z')" "0.8 < r['seconds'] < 10" "r['config'] == '$dir/DEMO.CFG'" "'completed' in r['message']" \
  "r['schema'] == 1" "r['pages_written'] == 64" "r['retries'] == 0" "r['images'][0]['image_checksum'] == '$sum'" \
  "r['images'][0]['path'] == '$dir/APP.SFL'" "len(r['config_sha256']) == 64" "r['board_id'] is None"

e2e_case "a configuration named from elsewhere (relative, absolute) finds its image beside it"
for form in relative absolute; do
  e2e_setup
  e2e_board "$dir" board
  # A different APP.SFL where the write runs must not be the one written.
  mkdir "$dir/elsewhere"
  head -n 3 "$dir/APP.SFL" >"$dir/elsewhere/APP.SFL"
  name=$([ "$form" = relative ] && echo ../DEMO.CFG || echo "$dir/DEMO.CFG")
  set +e
  (cd "$dir/elsewhere" && "$GX5T_BIN" write --port=1="$E2E_BOARD_TTY" "$name" >"$dir/out" 2>"$dir/err")
  rc=$?
  set -e
  e2e_expect_rc 0
  e2e_stop_boards
  flash_is_image
done

e2e_case "gx5t check: the plan and status 0 with nothing sent; a missing board 6; no image 5"
e2e_setup
e2e_board "$dir" board
set +e
(cd "$dir" && "$GX5T_BIN" check --json --port 1="$E2E_BOARD_TTY" DEMO.CFG >"$dir/out" 2>"$dir/err")
rc=$?
set -e
e2e_expect_rc 0
"$PYTHON" - "$dir/out" "$E2E_BOARD_TTY" "$sum" <<'PY' || e2e_fail "the plan: $(cat "$dir/out")"
import json, sys
plan = json.loads(open(sys.argv[1]).read())
assert plan["status"] == 0 and plan["device"] == sys.argv[2] and plan["pages"] == 64, plan
assert plan["images"][0]["image_checksum"] == sys.argv[3] and len(plan["images"][0]["sha256"]) == 64, plan
PY
e2e_run_write --port 1="$E2E_BOARD_TTY" DEMO.CFG  # the board still answers a write: the check left it alone
e2e_expect_rc 0
e2e_stop_boards
flash_is_image
set +e
(cd "$dir" && "$GX5T_BIN" check --port 1="$dir/no-such-tty" DEMO.CFG >"$dir/out" 2>"$dir/err")
rc=$?
set -e
e2e_expect_rc 6
mv "$dir/APP.SFL" "$dir/GONE.SFL"
set +e
(cd "$dir" && "$GX5T_BIN" check --port 1="$dir/no-such-tty" DEMO.CFG >"$dir/out" 2>"$dir/err")
rc=$?
set -e
e2e_expect_rc 5

e2e_case "--progress json: valid JSON Lines, one page event per page, the total first"
e2e_setup
e2e_board "$dir" board
e2e_run_write --port 1="$E2E_BOARD_TTY" --progress json DEMO.CFG
e2e_expect_rc 0
e2e_stop_boards
"$PYTHON" - "$dir/out" <<'PY' || e2e_fail "the JSON Lines: see above"
import json, sys
events = [json.loads(l) for l in open(sys.argv[1], encoding="utf-8").read().splitlines()]
kinds = [e["event"] for e in events]
start = next(e for e in events if e["event"] == "start")
pages = [e for e in events if e["event"] == "page"]
result = events[-1]
assert kinds.index("start") < kinds.index("page"), "the start comes before the first page"
assert result["event"] == "result" and result["status"] == 0, result
assert start["pages"] == len(pages) == 64, (start["pages"], len(pages))
assert [p["done"] for p in pages] == list(range(1, 65))
assert all(p["total"] == 64 for p in pages)
assert [p["number"] for p in pages] == list(range(64))
assert result["firmware_checksum"] and result["pages"] == 64
PY

e2e_case "--progress-interval: a page event at most once in it, the first and the last, the count before a failure true"
# A good write, and a board pulled mid-way (status 6): the last page event
# counts the pages of the result, whether or not its time had come.
for pulled in no yes; do
  e2e_setup
  e2e_board "$dir" board --turnaround 0.005
  puller=""
  if [ "$pulled" = yes ]; then
    ( wait_first_page; sleep 0.2; kill "$E2E_BOARD_PID" ) &
    puller=$!
  fi
  e2e_run_write --port 1="$E2E_BOARD_TTY" --progress json --progress-interval 0.1 DEMO.CFG
  [ -z "$puller" ] || wait "$puller"
  e2e_expect_rc "$([ "$pulled" = no ] && echo 0 || echo 6)"
  e2e_stop_boards
  "$PYTHON" - "$dir/out" "$pulled" <<'PY' || e2e_fail "the JSON Lines: see above"
import json, sys
events = [json.loads(l) for l in open(sys.argv[1], encoding="utf-8").read().splitlines()]
pages = [e for e in events if e["event"] == "page"]
result = events[-1]
assert result["event"] == "result", result
if sys.argv[2] == "no":
    assert result["pages"] == 64, result
else:
    assert 0 < result["pages"] < 64, result
assert pages[0]["done"] == 1 and pages[-1]["done"] == result["pages"], ([p["done"] for p in pages], result)
assert len(pages) < result["pages"], "every page came: %d" % len(pages)
gaps = [b["seconds"] - a["seconds"] for a, b in zip(pages[:-1], pages[1:-1])]
assert all(g >= 0.1 for g in gaps), gaps
PY
done

e2e_case "each failing end: its status, its last line, nothing or part written, the log line"
# name|board options|status|flash afterwards|last line of stderr
while IFS='|' read -r name options status flash last; do
  e2e_case "$name"
  e2e_setup
  e2e_board "$dir" board $options
  e2e_run_write --port 1="$E2E_BOARD_TTY" --log "$dir/log" DEMO.CFG
  e2e_expect_rc "$status"
  expect_last err "$last"
  e2e_stop_boards
  if [ "$flash" = empty ]; then
    flash_is_empty
  elif [ "$flash" = partial ]; then  # the late answers leave the first page in doubt
    cmp -s "$dir/image.bin" "$dir/board.bin" && e2e_fail "the flash is whole although the write failed"
  else  # the board programmed the page whose checksum it then reported wrong
    [ "$(stat -c %s "$dir/board.bin")" = 128 ] || e2e_fail "more than the first page was written"
    cmp -s -n 128 "$dir/image.bin" "$dir/board.bin" || e2e_fail "the first page differs"
  fi
  log_check "$dir/log" "r['status'] == $status" "r['ng_code'] == $status" "r['firmware_checksum'] is None"
done <<'EOF_CASES'
silent board|--silent|1|empty|gx5t write: The synchronization didn't come off in the rule time. (exit status 1)
late ACK|--ack-delay 1.5|2|partial|gx5t write: The ACK time-out error occurred. (exit status 2)
NAK twice|--nak-frames 2|3|empty|gx5t write: The NACK error occurred. (exit status 3)
wrong checksum twice|--wrong-checksums 2|4|first page|gx5t write: The checksum error occurred. (exit status 4)
EOF_CASES

e2e_case "the board pulled in the middle of the write: status 6, the device named"
e2e_setup
e2e_board "$dir" board --turnaround 0.005
( wait_first_page; sleep 0.2; kill "$E2E_BOARD_PID" ) &
e2e_run_write --port 1="$E2E_BOARD_TTY" --log "$dir/log" DEMO.CFG
wait
e2e_expect_rc 6
grep -qF "$E2E_BOARD_TTY" "$dir/err" || e2e_fail "stderr does not name the device: $(cat "$dir/err")"
expect_last err "gx5t write: Err CODE = 68"
log_check "$dir/log" "r['status'] == 6" "'68' in r['message']"
[ -s "$dir/board.bin" ] || e2e_fail "nothing was written before the board was pulled"
cmp -s "$dir/image.bin" "$dir/board.bin" && e2e_fail "the flash is whole although the board was pulled"

e2e_case "an empty image and a missing image: status 5"
e2e_setup
e2e_board "$dir" board
printf 'no page here\r\n' >"$dir/APP.SFL"
e2e_run_write --port 1="$E2E_BOARD_TTY" --log "$dir/log" DEMO.CFG
e2e_expect_rc 5
expect_last err "gx5t write: APP.SFL holds no page to write. (exit status 5)"
log_check "$dir/log" "r['status'] == 5" "r['images'][0]['pages'] == 0"
rm "$dir/APP.SFL"
e2e_run_write --port 1="$E2E_BOARD_TTY" --log "$dir/log" DEMO.CFG
e2e_expect_rc 5
grep -qxF " Err CODE =  53 " "$dir/err" || e2e_fail "no code line on stderr: $(cat "$dir/err")"
grep -qxF "  File not found." "$dir/err" || e2e_fail "no message on stderr"
expect_last err "gx5t write: Err CODE = 53"
log_check "$dir/log" "r['status'] == 5" "r['images'][0]['sha256'] is None"
e2e_stop_boards
flash_is_empty

e2e_case "usage, configuration and device failures: 64, 7, 6"
e2e_setup
e2e_run_write --speed 3 DEMO.CFG
e2e_expect_rc 64
head -n 1 "$dir/err" | grep -qxF "gx5t write: unknown option --speed" || e2e_fail "no usage message: $(head -n 1 "$dir/err")"
e2e_run_write --mode fast DEMO.CFG
e2e_expect_rc 64
e2e_run_write --log "$dir/log" NONE.CFG
e2e_expect_rc 7
log_check "$dir/log" "r['status'] == 7" "r['port'] is None"
e2e_run_write --port 1="$dir/no-such-tty" --log "$dir/log" DEMO.CFG
e2e_expect_rc 6
grep -qF "$dir/no-such-tty" "$dir/err" || e2e_fail "stderr does not name the device"
log_check "$dir/log" "r['status'] == 6" "r['device'] == '$dir/no-such-tty'"

e2e_case "SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2 and SIGALRM end the write as the end key does: 128 + n, the log line"
for sig in TERM INT HUP QUIT USR1 USR2 ALRM; do
  e2e_setup
  # A slow board (about 5 s for the demo image): the signal comes mid-write
  # however late a loaded machine runs this script.
  e2e_board "$dir" board --turnaround 0.03
  set +e
  (cd "$dir" && exec "$GX5T_BIN" write --port 1="$E2E_BOARD_TTY" --log "$dir/log" DEMO.CFG >"$dir/out" 2>"$dir/err") &
  writer=$!
  wait_first_page
  sleep 0.2
  kill -s "$sig" "$writer"
  wait "$writer"
  rc=$?
  set -e
  want=$((128 + $(kill -l "$sig")))
  e2e_expect_rc "$want"
  log_check "$dir/log" "r['status'] == $want" "r['seconds'] > 0"
  e2e_stop_boards
  [ -s "$dir/board.bin" ] || e2e_fail "the write had not begun when the signal came"
  cmp -s "$dir/image.bin" "$dir/board.bin" && e2e_fail "the write ran to its end after SIG$sig"
done

e2e_case "two writes on two boards share one log: two whole lines"
e2e_setup
mkdir "$dir/second"
cp "$dir/DEMO.CFG" "$dir/APP.SFL" "$dir/second/"
e2e_board "$dir" board
tty1=$E2E_BOARD_TTY
e2e_board "$dir/second" board
tty2=$E2E_BOARD_TTY
set +e
(cd "$dir" && "$GX5T_BIN" write --port 1="$tty1" --log "$dir/shared.log" DEMO.CFG >/dev/null 2>&1) &
first=$!
(cd "$dir/second" && "$GX5T_BIN" write --port 1="$tty2" --log "$dir/shared.log" DEMO.CFG >/dev/null 2>&1) &
second=$!
wait "$first"; rc1=$?
wait "$second"; rc2=$?
set -e
[ "$rc1" = 0 ] && [ "$rc2" = 0 ] || e2e_fail "exit statuses $rc1 and $rc2"
"$PYTHON" - "$dir/shared.log" "$tty1" "$tty2" <<'PY' || e2e_fail "the shared log: see above"
import json, sys
records = [json.loads(l) for l in open(sys.argv[1], encoding="utf-8").read().splitlines()]
assert len(records) == 2, len(records)
assert sorted(r["device"] for r in records) == sorted(sys.argv[2:4])
assert all(r["status"] == 0 for r in records)
PY

e2e_case "a reader of stdout that goes away does not end the write"
e2e_setup
e2e_board "$dir" board
set +e
pushd "$dir" >/dev/null
"$GX5T_BIN" write --port 1="$E2E_BOARD_TTY" --progress lines DEMO.CFG 2>"$dir/err" | head -n 1 >/dev/null
rc=${PIPESTATUS[0]}
popd >/dev/null
set -e
e2e_expect_rc 0
e2e_stop_boards
flash_is_image

e2e_case "--trace records the bytes each way and the line changes, in both faces"
e2e_setup
e2e_board "$dir" board
e2e_run_write --port 1="$E2E_BOARD_TTY" --trace "$dir/trace" --progress lines --quiet DEMO.CFG
e2e_expect_rc 0
expect_last out "page 003F 64/64"
[ "$(grep -c '^page ' "$dir/out")" = 64 ] || e2e_fail "--progress lines: not one line per page"
grep -qE '^[0-9]+ port 1 out 57 00 00 ' "$dir/trace" || e2e_fail "no first frame in the trace"
grep -qE '^[0-9]+ port 1 in 05$' "$dir/trace" || e2e_fail "no ACK in the trace"
grep -qE '^[0-9]+ port 1 lines DTR=1 RTS=1' "$dir/trace" || e2e_fail "no line change in the trace"
e2e_stop_boards
e2e_setup
e2e_board "$dir" board
menu=" ******** Flash Rom Writing Soft  GX5T Ver1.33  February 21th, 2001 *******"
e2e_start menu 80 25 "$dir" "$GX5T_BIN" --trace "$dir/menu.trace" --port 1="$E2E_BOARD_TTY" DEMO.CFG
e2e_wait_for menu "$menu" 15
e2e_send menu F1
e2e_wait_for menu " The writing of flash ROM completed." 20
e2e_send menu Space
e2e_wait_for menu "  [F1]: It writes Firmware application in the CPU."
e2e_send menu Escape
e2e_assert_ended menu 0
e2e_stop menu
[ "$(grep -cE '^[0-9]+ port 1 out 57 ' "$dir/menu.trace")" -ge 64 ] || e2e_fail "the menu program's trace lacks frames"
e2e_stop_boards
flash_is_image
echo "cli: all cases passed"
