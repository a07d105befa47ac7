#!/usr/bin/env bash
# gx5t gang as a script runs it, against four gx5t-target boards on
# pseudo-terminals: two good, one silent, one pulled in the middle of its
# write; the summary, the exit status, each board's flash and the shared
# log. Also: a write killed mid-way (the others complete, the gang logs
# its line), SIGINT and SIGTERM passed on to every write, the JSON Lines
# with their devices, and the progress lines redrawn in place in a real
# terminal.
source "$(dirname "$0")/lib.sh"

flash_is_image() { cmp -s "$dir/image.bin" "$dir/$1.bin" || e2e_fail "the flash of $1 differs from the image"; }
# row N TEXT: summary row of board N begins with " N  " and holds TEXT
row_has() {
  grep -E "^ ?$1  " "$dir/out" | grep -qF -- "$2" || e2e_fail "row $1 of the summary lacks \"$2\": $(cat "$dir/out")"
}

e2e_case "four boards: two good, one silent, one pulled mid-write"
e2e_setup
e2e_board "$dir" good1
tty1=$E2E_BOARD_TTY
e2e_board "$dir" silent --silent
tty2=$E2E_BOARD_TTY
e2e_board "$dir" good2
tty3=$E2E_BOARD_TTY
e2e_board "$dir" pulled --turnaround 0.005
tty4=$E2E_BOARD_TTY
pulled_pid=$E2E_BOARD_PID
set +e
(cd "$dir" && exec "$GX5T_BIN" gang --progress none --log "$dir/log" DEMO.CFG "$tty1" "$tty2" "$tty3" "$tty4" \
  >"$dir/out" 2>"$dir/err") &
gang=$!
e2e_wait_pages pulled 8
kill "$pulled_pid"
wait "$gang"
rc=$?
set -e
e2e_expect_rc 1  # the silent board is the first failure on the command line
grep -qxF "gx5t gang: 4 boards, 2 completed, 2 to rework (exit status 1)" "$dir/out" || e2e_fail "no head line: $(cat "$dir/out")"
row_has 1 "$tty1"
row_has 1 "completed                    0"
row_has 1 "$sum"
row_has 2 "no synchronisation           1"
row_has 3 "completed                    0"
row_has 3 "$sum"
row_has 4 "device failure"
grep -qF "Rework board 2 on $tty2: " "$dir/out" || e2e_fail "board 2 is not named for rework"
grep -qE "^Rework board 4 on $tty4: Err CODE = 68.*\(exit status 6\)$" "$dir/out" || e2e_fail "board 4 is not named for rework"
[ "$(grep -c '^Rework' "$dir/out")" = 2 ] || e2e_fail "more than two boards to rework"
e2e_stop_boards
flash_is_image good1
flash_is_image good2
[ ! -s "$dir/silent.bin" ] || e2e_fail "the silent board was written"
[ -s "$dir/pulled.bin" ] || e2e_fail "nothing reached the pulled board"
cmp -s "$dir/image.bin" "$dir/pulled.bin" && e2e_fail "the pulled board's flash is whole"
"$PYTHON" - "$dir/log" "$tty1" "$tty2" "$tty3" "$tty4" "$sum" <<'PY' || e2e_fail "the log: see above"
import json, sys
text = open(sys.argv[1], encoding="utf-8").read()
assert text.endswith("\n"), "the log ends inside a line"
records = [json.loads(l) for l in text.splitlines()]
assert len(records) == 4, len(records)
by_device = {r["device"]: r for r in records}
good1, silent, good2, pulled = (by_device[d] for d in sys.argv[2:6])
for r in (good1, good2):
    assert r["status"] == 0 and r["ng_code"] == 0 and r["firmware_checksum"] == sys.argv[6], r
    assert r["images"][0]["pages"] == 64, r
assert silent["status"] == 1 and silent["ng_code"] == 1 and silent["firmware_checksum"] is None, silent
assert pulled["status"] == 6 and "68" in pulled["message"], pulled
assert all(r["mode"] == "app" and r["port"] == "COM1" for r in records)
PY

e2e_case "a write killed in the middle touches no other board; the gang logs its line"
e2e_setup
e2e_board "$dir" a
tty1=$E2E_BOARD_TTY
e2e_board "$dir" victim --turnaround 0.005
tty2=$E2E_BOARD_TTY
e2e_board "$dir" c
tty3=$E2E_BOARD_TTY
set +e
(cd "$dir" && exec "$GX5T_BIN" gang --progress none --log "$dir/log" DEMO.CFG "$tty1" "$tty2" "$tty3" \
  >"$dir/out" 2>"$dir/err") &
gang=$!
e2e_wait_pages victim 4
victim_write=""
for child in $(pgrep -P "$gang"); do
  if tr '\0' ' ' <"/proc/$child/cmdline" | grep -qF -- "=$tty2 "; then victim_write=$child; fi
done
[ -n "$victim_write" ] || e2e_fail "no write process for $tty2 among the gang's children"
kill -KILL "$victim_write"
wait "$gang"
rc=$?
set -e
e2e_expect_rc 137
row_has 1 "completed"
row_has 2 "killed by SIGKILL"
row_has 3 "completed"
e2e_stop_boards
flash_is_image a
flash_is_image c
"$PYTHON" - "$dir/log" "$tty2" <<'PY' || e2e_fail "the log: see above"
import json, sys
records = [json.loads(l) for l in open(sys.argv[1], encoding="utf-8").read().splitlines()]
assert len(records) == 3, records
victim = [r for r in records if r["device"] == sys.argv[2]]
assert len(victim) == 1 and victim[0]["status"] == 137, victim
assert sorted(r["status"] for r in records) == [0, 0, 137]
PY

e2e_case "SIGTERM and SIGINT end every write as the end key does: 143 and 130"
for sig in TERM INT; do
  e2e_setup
  # Slow boards (about 5 s for the demo image): the signal comes mid-write
  # however late a loaded machine runs this script.
  e2e_board "$dir" a --turnaround 0.03
  tty1=$E2E_BOARD_TTY
  e2e_board "$dir" b --turnaround 0.03
  tty2=$E2E_BOARD_TTY
  set +e
  (cd "$dir" && exec "$GX5T_BIN" gang --progress none --log "$dir/log" DEMO.CFG "$tty1" "$tty2" >"$dir/out" 2>"$dir/err") &
  gang=$!
  e2e_wait_pages a 4
  e2e_wait_pages b 4
  kill -s "$sig" "$gang"
  wait "$gang"
  rc=$?
  set -e
  want=$([ "$sig" = TERM ] && echo 143 || echo 130)
  e2e_expect_rc "$want"
  row_has 1 "ended by SIG$sig"
  row_has 2 "ended by SIG$sig"
  e2e_stop_boards
  for board in a b; do
    cmp -s "$dir/image.bin" "$dir/$board.bin" && e2e_fail "board $board was written to its end after SIG$sig"
  done
  "$PYTHON" - "$dir/log" "$want" <<'PY' || e2e_fail "the log: see above"
import json, sys
records = [json.loads(l) for l in open(sys.argv[1], encoding="utf-8").read().splitlines()]
assert len(records) == 2 and all(r["status"] == int(sys.argv[2]) for r in records), records
PY
done

e2e_case "a write stopped by job control does not hold the gang: one SIGINT ends every write"
e2e_setup
e2e_board "$dir" a --turnaround 0.005
tty1=$E2E_BOARD_TTY
e2e_board "$dir" b --turnaround 0.005
tty2=$E2E_BOARD_TTY
set +e
(cd "$dir" && exec "$GX5T_BIN" gang --progress none DEMO.CFG "$tty1" "$tty2" >"$dir/out" 2>"$dir/err") &
gang=$!
e2e_wait_pages a 4
e2e_wait_pages b 4
stopped=$(pgrep -P "$gang" | head -n 1)
[ -n "$stopped" ] || e2e_fail "no write of the gang found"
kill -s STOP "$stopped"
kill -s INT "$gang"
deadline=$((SECONDS + 15))
while kill -0 "$gang" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do sleep 0.05; done
if kill -0 "$gang" 2>/dev/null; then
  kill -s CONT "$stopped" 2>/dev/null
  kill -s KILL "$gang" "$stopped" 2>/dev/null
  e2e_fail "the gang still waits for its stopped write 15 s after SIGINT"
fi
wait "$gang"
rc=$?
set -e
e2e_expect_rc 130
row_has 1 "ended by SIGINT"
row_has 2 "ended by SIGINT"
e2e_stop_boards

e2e_case "one board named twice (a link to its tty): a usage error, nothing written"
e2e_setup
e2e_board "$dir" a
ln -s "$E2E_BOARD_TTY" "$dir/by-id-link"
set +e
(cd "$dir" && "$GX5T_BIN" gang DEMO.CFG "$E2E_BOARD_TTY" "$dir/by-id-link" >"$dir/out" 2>"$dir/err")
rc=$?
set -e
e2e_expect_rc 64
grep -qF "the device $dir/by-id-link is given twice" "$dir/err" || e2e_fail "stderr: $(cat "$dir/err")"
e2e_stop_boards
[ ! -s "$dir/a.bin" ] || e2e_fail "the board was written"

e2e_case "--progress json: each write's events with its device, the summary last"
e2e_setup
e2e_board "$dir" a
tty1=$E2E_BOARD_TTY
e2e_board "$dir" b
tty2=$E2E_BOARD_TTY
set +e
(cd "$dir" && "$GX5T_BIN" gang --progress json DEMO.CFG "$tty1" "$tty2" >"$dir/out" 2>"$dir/err")
rc=$?
set -e
e2e_expect_rc 0
"$PYTHON" - "$dir/out" "$tty1" "$tty2" <<'PY' || e2e_fail "the JSON Lines: see above"
import json, sys
events = [json.loads(l) for l in open(sys.argv[1], encoding="utf-8").read().splitlines()]
summary = events[-1]
assert summary["event"] == "summary" and summary["status"] == 0 and summary["rework"] == [], summary
for device in sys.argv[2:4]:
    own = [e for e in events[:-1] if e["device"] == device]
    pages = [e for e in own if e["event"] == "page"]
    assert [p["done"] for p in pages] == list(range(1, 65)), device
    assert own[-1]["event"] == "result" and own[-1]["status"] == 0, own[-1]
    assert next(e for e in own if e["event"] == "start")["pages"] == 64
assert all("device" in e for e in events[:-1])
PY
e2e_stop_boards

e2e_case "on a terminal: one line per board, redrawn in place, then the summary"
e2e_setup
e2e_board "$dir" a
tty1=$E2E_BOARD_TTY
e2e_board "$dir" b
tty2=$E2E_BOARD_TTY
e2e_start gang 80 25 "$dir" "$GX5T_BIN" gang DEMO.CFG "$tty1" "$tty2"
e2e_wait_for gang "gx5t gang: 2 boards, 2 completed, 0 to rework (exit status 0)" 20
e2e_assert_ended gang 0
for t in "$tty1" "$tty2"; do
  n=$(e2e_screen gang | grep -cF -- "$t  ") || true
  [ "$n" = 2 ] || e2e_fail "$t shows on $n rows, not 2 (its progress line and its summary row)"
  e2e_screen gang | grep -qE -- "^$t +64/64 +pages 100% completed" || e2e_fail "no completed line for $t"
done
e2e_stop gang
e2e_stop_boards
flash_is_image a
flash_is_image b
