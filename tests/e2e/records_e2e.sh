#!/usr/bin/env bash
# The production record as a production line relies on it: gx5t write and
# gx5t gang against gx5t-target boards with --log and --db, then the
# questions asked of gx5t records. A log or a database that cannot take the
# record refuses the write before the board is touched; a record lost after
# the board was written is its own status; paths are kept as they are; the
# image recorded is the image written; the log and the database agree
# field by field (SQLite read by Python's own sqlite3 module).
source "$(dirname "$0")/lib.sh"

e2e_case "a log or a database that cannot take the record: status 7 before the board is touched"
e2e_setup
printf 'SQLite format 3\0 but nothing after it is a database %.0s' {1..200} >"$dir/garbage.db"
"$PYTHON" - "$dir/locked.db" <<'PY'
import sqlite3, sys
c = sqlite3.connect(sys.argv[1]); c.execute("CREATE TABLE t (x)"); c.commit()
PY
"$PYTHON" -c '
import sqlite3, sys, time
c = sqlite3.connect(sys.argv[1], isolation_level=None)
c.execute("BEGIN EXCLUSIVE")
open(sys.argv[2], "w").close()
time.sleep(30)' "$dir/locked.db" "$dir/locked.ready" &
holder=$!
until [ -e "$dir/locked.ready" ]; do sleep 0.05; done
for case in "--log=$dir/no/such/dir/boards.log" "--log=/dev/full" "--log=$dir" "--db=$dir/garbage.db" \
  "--db=$dir/locked.db" "--db=$dir/no/such/dir/records.db" "--log=$dir/APP.SFL"; do
  n=$((${n:-0} + 1))
  e2e_board "$dir" "board$n"
  e2e_run_write --port 1="$E2E_BOARD_TTY" --progress json "$case" DEMO.CFG
  [ "$rc" = 7 ] || e2e_fail "$case: exit status $rc, not 7: $(head -n 2 "$dir/err")"
  grep -q '"event":"start"' "$dir/out" && e2e_fail "$case: the write started"
  grep -q '^{"event":"result","status":7,' "$dir/out" || e2e_fail "$case: no result event: $(cat "$dir/out")"
  grep -q "exit status 7" "$dir/err" || e2e_fail "$case: stderr says nothing: $(cat "$dir/err")"
  e2e_stop_boards
  [ ! -s "$dir/board$n.bin" ] || e2e_fail "$case: the board was written"
done
# A gang finds it before any of its boards starts.
e2e_board "$dir" gang1
g1=$E2E_BOARD_TTY
e2e_board "$dir" gang2
g2=$E2E_BOARD_TTY
set +e
(cd "$dir" && "$GX5T_BIN" gang --progress none --db "$dir/garbage.db" DEMO.CFG "$g1" "$g2" >"$dir/out" 2>"$dir/err")
rc=$?
set -e
e2e_stop_boards
[ "$rc" = 7 ] || e2e_fail "gang: exit status $rc, not 7: $(cat "$dir/err")"
[ ! -s "$dir/gang1.bin" ] && [ ! -s "$dir/gang2.bin" ] || e2e_fail "gang: a board was written"
kill "$holder" 2>/dev/null || true
wait "$holder" 2>/dev/null || true
cmp -s "$E2E_ROOT/demo/APP.SFL" "$dir/APP.SFL" || e2e_fail "the image named as the log was written to"

e2e_case "a write handed another image's SHA-256 (as a gang hands its own): status 5, the board untouched"
e2e_setup
e2e_board "$dir" board
e2e_run_write --port 1="$E2E_BOARD_TTY" --image-sha256 "$(printf '%064d' 0)" --log "$dir/boards.log" DEMO.CFG
e2e_expect_rc 5
grep -q "is not the image of the gang" "$dir/err" || e2e_fail "stderr does not say so: $(cat "$dir/err")"
e2e_stop_boards
[ ! -s "$dir/board.bin" ] || e2e_fail "the board was written"
e2e_board "$dir" again
e2e_run_write --port 1="$E2E_BOARD_TTY" --image-sha256 "$(sha256sum "$dir/APP.SFL" | cut -d' ' -f1)" DEMO.CFG
e2e_expect_rc 0
e2e_stop_boards

e2e_case "a disk full once the board is written: status 8, written not recorded, no half line"
e2e_setup
mnt="$dir/small"
mkdir "$mnt"
if mount -t tmpfs -o size=256k tmpfs "$mnt" 2>/dev/null; then
  # An earlier line that fills a page of its own: the next needs a new one.
  printf '{"earlier":"%s"}\n' "$(head -c 4081 /dev/zero | tr '\0' x)" >"$mnt/boards.log"
  earlier=$(cat "$mnt/boards.log")
  e2e_board "$dir" board --turnaround 0.005
  set +e
  (cd "$dir" && exec "$GX5T_BIN" write --port 1="$E2E_BOARD_TTY" --log "$mnt/boards.log" --db "$dir/records.db" \
    DEMO.CFG >"$dir/out" 2>"$dir/err") &
  writer=$!
  e2e_wait_pages board 2
  dd if=/dev/zero of="$mnt/filler" bs=4k 2>/dev/null
  wait "$writer"
  rc=$?
  set -e
  e2e_stop_boards
  [ "$(cat "$mnt/boards.log")" = "$earlier" ] || e2e_fail "the log holds more than its earlier line"
  umount "$mnt"
  e2e_expect_rc 8
  grep -q "written, not recorded" "$dir/err" || e2e_fail "stderr does not say so: $(cat "$dir/err")"
  cmp -s "$dir/image.bin" "$dir/board.bin" || e2e_fail "the board was not written whole"
  # The database took its row (status 0: the board is good); the log
  # holds its earlier line and nothing of this one.
  "$PYTHON" - "$dir/records.db" <<'PY' || e2e_fail "the database: see above"
import sqlite3, sys
rows = sqlite3.connect(sys.argv[1]).execute("SELECT status FROM writes").fetchall()
assert rows == [(0,)], rows
PY
else
  echo "    (not run: no right to mount a small file system here)"
fi

e2e_case "paths are kept as they are: UTF-8 names pass through, other bytes come as %XX"
e2e_setup
utf="$dir/Prüf ü"
latin=$(printf '%s/Pr\xfcf' "$dir")
for where in "$utf" "$latin"; do
  mkdir "$where"
  cp "$dir/DEMO.CFG" "$dir/APP.SFL" "$where/"
  e2e_board "$where" board
  set +e
  (cd "$where" && "$GX5T_BIN" write --port 1="$E2E_BOARD_TTY" --log "$dir/boards.log" --db "$dir/records.db" DEMO.CFG \
    >"$dir/out" 2>"$dir/err")
  rc=$?
  set -e
  e2e_stop_boards
  e2e_expect_rc 0
done
"$PYTHON" - "$dir/boards.log" "$dir/records.db" "$dir" <<'PY' || e2e_fail "the paths: see above"
import json, os, sqlite3, sys, urllib.parse
log, db, top = sys.argv[1:4]
records = [json.loads(l) for l in open(log, encoding="utf-8")]
paths = [r["images"][0]["path"] for r in records]
assert paths[0] == top + "/Prüf ü/APP.SFL", paths[0]
assert paths[1] == top + "/Pr%FCf/APP.SFL", paths[1]
# Undone, each names the file that was written.
for p in paths:
    assert os.path.isfile(urllib.parse.unquote_to_bytes(p)), p
assert [r[0] for r in sqlite3.connect(db).execute("SELECT path FROM images ORDER BY write_id")] == paths
PY

e2e_case "an image renamed over the old one mid-write: the record names the image written"
e2e_setup
perl -pe 's/^(\+....:)(..)/$1 . ($2 eq "00" ? "01" : "00")/e' "$dir/APP.SFL" >"$dir/OTHER.SFL"
old_sha=$(sha256sum "$dir/APP.SFL" | cut -d' ' -f1)
e2e_board "$dir" board --turnaround 0.005
set +e
(cd "$dir" && exec "$GX5T_BIN" write --port 1="$E2E_BOARD_TTY" --log "$dir/boards.log" DEMO.CFG >"$dir/out" 2>"$dir/err") &
writer=$!
e2e_wait_pages board 2
mv "$dir/OTHER.SFL" "$dir/APP.SFL"
wait "$writer"
rc=$?
set -e
e2e_stop_boards
e2e_expect_rc 0
cmp -s "$dir/image.bin" "$dir/board.bin" || e2e_fail "the board does not hold the image read at the start"
"$PYTHON" - "$dir/boards.log" "$old_sha" "$sum" <<'PY' || e2e_fail "the record: see above"
import json, sys
r = json.loads(open(sys.argv[1], encoding="utf-8").read())
assert r["images"][0]["sha256"] == sys.argv[2], r["images"][0]
assert r["firmware_checksum"] == sys.argv[3] == r["images"][0]["image_checksum"], r
PY

e2e_case "four boards by gang --db --log: which failed, the yield, the log and the database agree"
e2e_setup
e2e_board "$dir" b1
tty1=$E2E_BOARD_TTY
e2e_board "$dir" b2 --silent
tty2=$E2E_BOARD_TTY
e2e_board "$dir" b3 --nak-frames 1
tty3=$E2E_BOARD_TTY
e2e_board "$dir" b4 --wrong-checksums 3
tty4=$E2E_BOARD_TTY
printf '# fixture 3\n%s=SN-0003\n%s=SN-0004\n' "$tty3" "$tty4" >"$dir/ids"
set +e
(cd "$dir" && exec "$GX5T_BIN" gang --progress none --log "$dir/boards.log" --db "$dir/line3.db" --station line-3 \
  --operator kim --board-ids "$dir/ids" DEMO.CFG "$tty1=SN-0001" "$tty2=SN-0002" "$tty3" "$tty4" \
  >"$dir/out" 2>"$dir/err")
rc=$?
set -e
e2e_stop_boards
e2e_expect_rc 1
# SN-0002 again, on a board that answers: reworked.
e2e_board "$dir" b2again
e2e_run_write --port 1="$E2E_BOARD_TTY" --log "$dir/boards.log" --db "$dir/line3.db" --station line-3 --operator kim \
  --board-id SN-0002 DEMO.CFG
e2e_stop_boards
e2e_expect_rc 0
set +e
"$GX5T_BIN" records --db "$dir/line3.db" --since today --json >"$dir/all.jsonl" &&
  "$GX5T_BIN" records --db "$dir/line3.db" --since today --json --status 1 >"$dir/failed1.jsonl" &&
  "$GX5T_BIN" records --db "$dir/line3.db" --since today --json --status 4 >"$dir/failed4.jsonl" &&
  "$GX5T_BIN" records --db "$dir/line3.db" --board-id SN-0002 >"$dir/sn2.txt" &&
  "$GX5T_BIN" records --db "$dir/line3.db" --yield --csv >"$dir/yield.csv"
rc=$?
set -e
e2e_expect_rc 0
"$PYTHON" - "$dir" "$tty1" "$tty2" "$tty3" "$tty4" "$sum" <<'PY' || e2e_fail "the records: see above"
import csv, hashlib, json, sqlite3, sys
d, tty1, tty2, tty3, tty4, fw = sys.argv[1:7]
log = [json.loads(l) for l in open(d + "/boards.log", encoding="utf-8")]
assert len(log) == 5, len(log)
by_id = {}
for r in log:
    by_id.setdefault(r["board_id"], []).append(r)
sn1, sn3, sn4 = by_id["SN-0001"][0], by_id["SN-0003"][0], by_id["SN-0004"][0]
sn2_first, sn2_again = by_id["SN-0002"]
sha = hashlib.sha256(open(d + "/APP.SFL", "rb").read()).hexdigest()
cfg_sha = hashlib.sha256(open(d + "/DEMO.CFG", "rb").read()).hexdigest()
for r in log:
    assert r["schema"] == 1 and r["station"] == "line-3" and r["operator"] == "kim", r
    assert r["config"] == d + "/DEMO.CFG" and r["config_sha256"] == cfg_sha, r
    assert r["images"][0]["sha256"] == sha and r["images"][0]["pages"] == 64, r
    assert r["images"][0]["image_checksum"] == fw, r
    assert r["start_time"] <= r["end_time"], r
assert (sn1["device"], sn1["status"], sn1["pages_written"], sn1["retries"], sn1["firmware_checksum"]) == (tty1, 0, 64, 0, fw), sn1
assert (sn2_first["device"], sn2_first["status"], sn2_first["ng_code"], sn2_first["pages_written"]) == (tty2, 1, 1, 0), sn2_first
assert "synchronization" in sn2_first["message"], sn2_first
assert (sn3["device"], sn3["status"], sn3["retries"], sn3["pages_written"], sn3["firmware_checksum"]) == (tty3, 0, 1, 64, fw), sn3
assert (sn4["device"], sn4["status"], sn4["ng_code"], sn4["firmware_checksum"]) == (tty4, 4, 4, None), sn4
assert "checksum" in sn4["message"], sn4
assert sn2_again["status"] == 0, sn2_again

# gx5t records --json gives the log's lines back, field by field.
listed = [json.loads(l) for l in open(d + "/all.jsonl", encoding="utf-8")]
assert sorted(listed, key=json.dumps) == sorted(log, key=json.dumps), (listed, log)
# Which failed.
assert [r["board_id"] for r in map(json.loads, open(d + "/failed1.jsonl"))] == ["SN-0002"]
assert [r["board_id"] for r in map(json.loads, open(d + "/failed4.jsonl"))] == ["SN-0004"]
assert open(d + "/sn2.txt").read().count("SN-0002") == 2
# The database as SQLite itself reads it: the same fields as the log.
db = sqlite3.connect(d + "/line3.db")
db.row_factory = sqlite3.Row
rows = db.execute("SELECT * FROM writes ORDER BY id").fetchall()
assert len(rows) == 5
for row in rows:
    match = [r for r in log if r["board_id"] == row["board_id"] and r["start_time"] == row["start_time"]]
    assert len(match) == 1, dict(row)
    r = match[0]
    for key in row.keys():
        if key == "id":
            continue
        want = r[key]
        got = row[key]
        if key == "seconds":
            assert abs(got - want) < 0.0006, (key, got, want)
        else:
            assert got == want, (key, got, want)
    images = db.execute("SELECT path, sha256, pages, image_checksum FROM images WHERE write_id = ? ORDER BY position",
                        (row["id"],)).fetchall()
    assert [dict(i) for i in images] == r["images"], (images, r["images"])
assert db.execute("PRAGMA journal_mode").fetchone()[0] == "wal"
assert db.execute("PRAGMA integrity_check").fetchone()[0] == "ok"
# The yield: 4 boards, SN-0004 failed, SN-0002 reworked.
y = list(csv.DictReader(open(d + "/yield.csv")))
assert len(y) == 1, y
y = y[0]
assert (y["station"], y["writes"], y["boards"], y["passed"], y["failed"], y["rework"]) == ("line-3", "5", "4", "3", "1", "1"), y
assert y["images"] == d + "/APP.SFL" and y["images_sha256"] == sha, y
PY
