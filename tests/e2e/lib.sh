# End-to-end harness: runs a program in a real terminal (a detached tmux
# session of a chosen size), types at it and reads its screen.
#
# Source this file from a check script (tests/e2e/*_e2e.sh), then:
#
#   e2e_case "what is checked"              names the case for messages
#   dir=$(e2e_workdir)                      a fresh scratch directory
#   e2e_start NAME COLS ROWS DIR CMD ARGS   starts CMD in DIR on a COLSxROWS terminal
#   e2e_send NAME KEY...                    tmux key names: Escape F1 Enter Up C-c ...
#   e2e_type NAME TEXT                      types TEXT literally
#   e2e_wait_for NAME TEXT [SECONDS]        waits until TEXT is on the screen (bounded)
#   e2e_wait_gone NAME TEXT [SECONDS]       waits until TEXT has left the screen
#   e2e_screen NAME                         prints the screen, one line a row
#   e2e_row NAME N                          prints row N (1-based) of the screen
#   e2e_assert_has / e2e_assert_lacks NAME TEXT
#   e2e_signal NAME SIG                     sends SIG to the program itself
#   e2e_assert_running NAME                 the program has not ended
#   e2e_assert_ended NAME [RC] [SECONDS]    the program has ended (with exit status RC)
#                                           and left the terminal as it found it
#   e2e_wait_ended NAME [SECONDS]           waits until the program has ended; prints
#                                           its exit status (for a terminal that is gone)
#   e2e_close NAME                          closes the terminal, as closing its window does
#   e2e_send_hex_pieces NAME GAP HEX...     sends each piece (hex bytes, "1b 4f") to the
#                                           program, GAP seconds apart (a laggy link)
#   e2e_ms_to_end NAME KEY...               sends the keys and prints the milliseconds
#                                           until the program has ended
#   e2e_board DIR NAME [OPTION]...          starts a simulated board (gx5t-target, 115200 bit/s)
#                                           with its flash file DIR/NAME.bin (what it prints in
#                                           DIR/NAME.out and .err); sets E2E_BOARD_TTY and
#                                           E2E_BOARD_PID; every board is stopped with the script
#   e2e_start_board DIR [OPTION]...         the one board of a check: flash file DIR/flash.bin
#   e2e_stop_boards                         stops every board started, and waits for them
#   e2e_demo_dir DIR                        DIR gets demo/DEMO.CFG and APP.SFL, and image.bin: the
#                                           image's page bytes; sets E2E_IMAGE_SUM (their 16-bit
#                                           sum, the firmware checksum, in 4 hex digits)
#   e2e_stop NAME                           ends the session
#   e2e_modem_lines DIR TTY                 sets E2E_MODEM_LINES, the words that start a program
#                                           (env ... PROGRAM ARGS) with the pseudo-terminal TTY
#                                           acting as a UART's tty, DTR and RTS included; each
#                                           change is logged to DIR/modem.log
#   e2e_lines DIR                           prints the lines' last levels there ("DTR=0 RTS=0")
#
# The program runs under a small wrapper that records the tty modes before
# and after it, its pid and its exit status, then keeps the pane open. Every
# wait is bounded (E2E_TIMEOUT seconds unless given); a failed check prints
# the screen and ends the script with status 1. The tmux server is private
# to the script and goes with it.
#
# GX5T_BIN names the program under test (default: build/gx5t of this tree).

set -euo pipefail

E2E_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
GX5T_BIN=${GX5T_BIN:-$E2E_ROOT/build/gx5t}
E2E_TIMEOUT=${E2E_TIMEOUT:-10}
E2E_CASE=${E2E_CASE:-$(basename "$0")}

_e2e_dir=$(mktemp -d "${TMPDIR:-/tmp}/gx5t-e2e.XXXXXX")
_e2e_socket="$_e2e_dir/tmux.sock"  # a private server, removed with the directory
_e2e_last=""

cat >"$_e2e_dir/tmux.conf" <<'EOF'
set -g status off
set -g default-terminal screen
set -g history-limit 1000
set -sg escape-time 0
set -g remain-on-exit on
EOF

cat >"$_e2e_dir/wrapper" <<'EOF'
#!/usr/bin/env bash
# Runs the program in the pane and records what the harness checks.
state=$1
shift
stty -a >"$state/stty.before"
# A handler (not "ignore", which the program would inherit) keeps this
# wrapper alive when Ctrl-C reaches the whole foreground group.
trap 'true' INT QUIT TERM HUP
sh -c 'echo $$ >"$0/pid"; exec "$@"' "$state" "$@"
rc=$?
stty -a >"$state/stty.after.tmp" 2>/dev/null
gone=$?  # the terminal has gone away (its window was closed)
echo "$rc" >"$state/rc"
[ "$gone" -eq 0 ] || exit 0
mv "$state/stty.after.tmp" "$state/stty.after"
printf '\nE2E-ENDED rc=%s\n' "$rc"
exec sleep 3600
EOF
chmod +x "$_e2e_dir/wrapper"

E2E_TARGET_BIN=${GX5T_TARGET_BIN:-$(dirname "$GX5T_BIN")/gx5t-target}
_e2e_boards=()

_e2e_cleanup() {
  e2e_stop_boards
  tmux -S "$_e2e_socket" kill-server >/dev/null 2>&1 || true
  rm -rf "$_e2e_dir"
}
trap _e2e_cleanup EXIT

_e2e_tmux() { tmux -S "$_e2e_socket" -f "$_e2e_dir/tmux.conf" "$@"; }

e2e_case() {
  E2E_CASE=$1
  echo "--- $E2E_CASE"
}

e2e_fail() {
  echo "FAIL: $E2E_CASE: $*" >&2
  if [ -n "$_e2e_last" ] && _e2e_tmux has-session -t "$_e2e_last" 2>/dev/null; then
    echo "--- screen of $_e2e_last:" >&2
    _e2e_tmux capture-pane -p -t "$_e2e_last" | sed 's/^/| /' >&2
  fi
  exit 1
}

e2e_workdir() { mktemp -d "$_e2e_dir/work.XXXXXX"; }

e2e_start() {
  local name=$1 cols=$2 rows=$3 dir=$4
  shift 4
  # The program holds the device of its configured COM port for the run: a
  # check that maps no port gets devices that are not there, so that no
  # check takes this machine's own /dev/ttyS* (nor finds it held by a
  # check running beside it). The program may be started through another
  # (sh -c, env): the mapping follows its name wherever it stands. A
  # check's own --port comes later and wins. Subcommands (gx5t gang ...)
  # name their devices themselves.
  local -a command=("$@") started=()
  local i mapped=0
  for ((i = 0; i < ${#command[@]}; i++)); do
    started+=("${command[i]}")
    if [ "$mapped" -eq 0 ] && [ "${command[i]}" = "$GX5T_BIN" ]; then
      mapped=1
      local rest=" ${command[*]:i+1} " first=${command[i + 1]:-}
      if [[ "$rest" != *" --help "* && "$rest" != *" --version "* ]] \
        && [[ ! "$first" =~ ^(write|gang|convert|info|export|records|ports)$ ]]; then
        started+=(--port 1=/dev/gx5t-e2e-none --port 2=/dev/gx5t-e2e-none
          --port 3=/dev/gx5t-e2e-none --port 4=/dev/gx5t-e2e-none)
      fi
    fi
  done
  set -- "${started[@]}"
  local state="$_e2e_dir/state-$name"
  rm -rf "$state"
  mkdir -p "$state"
  _e2e_last=$name
  local cmd
  cmd=$(printf '%q ' "$_e2e_dir/wrapper" "$state" "$@")
  _e2e_tmux new-session -d -s "$name" -x "$cols" -y "$rows" -c "$dir" "$cmd"
  local size
  size=$(_e2e_tmux display-message -p -t "$name" '#{pane_width}x#{pane_height}')
  [ "$size" = "${cols}x${rows}" ] || e2e_fail "the terminal is $size, not ${cols}x${rows}"
  _e2e_wait_file "$state/pid" "the program to start"
}

_e2e_wait_file() {
  local file=$1 what=$2 seconds=${3:-$E2E_TIMEOUT}
  local deadline=$((SECONDS + seconds))
  while [ ! -s "$file" ]; do
    [ "$SECONDS" -lt "$deadline" ] || e2e_fail "waited ${seconds}s for $what"
    sleep 0.05
  done
}

e2e_send() {
  local name=$1
  shift
  _e2e_tmux send-keys -t "$name" "$@"
}

e2e_type() { _e2e_tmux send-keys -t "$1" -l "$2"; }

e2e_screen() { _e2e_tmux capture-pane -p -t "$1"; }

e2e_row() { e2e_screen "$1" | sed -n "${2}p"; }

e2e_wait_for() {
  local name=$1 text=$2 seconds=${3:-$E2E_TIMEOUT}
  local deadline=$((SECONDS + seconds))
  text="${text%"${text##*[! ]}"}"  # a captured row keeps no trailing blanks
  until e2e_screen "$name" | grep -qF -- "$text"; do
    [ "$SECONDS" -lt "$deadline" ] || e2e_fail "waited ${seconds}s for \"$text\""
    sleep 0.05
  done
}

e2e_wait_gone() {
  local name=$1 text=$2 seconds=${3:-$E2E_TIMEOUT}
  local deadline=$((SECONDS + seconds))
  while e2e_screen "$name" | grep -qF -- "$text"; do
    [ "$SECONDS" -lt "$deadline" ] || e2e_fail "waited ${seconds}s for \"$text\" to go"
    sleep 0.05
  done
}

e2e_assert_has() {
  e2e_screen "$1" | grep -qF -- "$2" || e2e_fail "the screen lacks \"$2\""
}

e2e_assert_lacks() {
  if e2e_screen "$1" | grep -qF -- "$2"; then e2e_fail "the screen shows \"$2\""; fi
}

e2e_pid() { cat "$_e2e_dir/state-$1/pid"; }

e2e_signal() { kill -s "$2" "$(e2e_pid "$1")"; }

e2e_assert_running() {
  local state="$_e2e_dir/state-$1"
  if [ -e "$state/rc" ]; then e2e_fail "the program ended (exit status $(cat "$state/rc"))"; fi
  kill -0 "$(e2e_pid "$1")" 2>/dev/null || e2e_fail "the program is gone"
}

e2e_assert_ended() {
  local name=$1 want_rc=${2:-} seconds=${3:-$E2E_TIMEOUT}
  local state="$_e2e_dir/state-$name"
  _e2e_wait_file "$state/rc" "the program to end" "$seconds"
  local rc
  rc=$(cat "$state/rc")
  if [ -n "$want_rc" ] && [ "$rc" != "$want_rc" ]; then e2e_fail "exit status $rc, not $want_rc"; fi
  e2e_assert_restored "$name"
}

# The tty modes are those the program found, and the terminal is out of
# the alternate screen, with a visible cursor and the keypad in normal mode.
e2e_assert_restored() {
  local name=$1
  local state="$_e2e_dir/state-$name"
  _e2e_wait_file "$state/stty.after" "the tty modes after the end"
  if ! diff "$state/stty.before" "$state/stty.after" >"$state/stty.diff"; then
    e2e_fail "tty modes not restored: $(cat "$state/stty.diff")"
  fi
  grep -qE '(^| )echo( |$)' "$state/stty.after" || e2e_fail "echo is off"
  grep -qE '(^| )icanon( |$)' "$state/stty.after" || e2e_fail "icanon is off"
  local flags
  flags=$(_e2e_tmux display-message -p -t "$name" \
    'alternate=#{alternate_on} cursor=#{cursor_flag} keypad_cursor=#{keypad_cursor_flag} keypad=#{keypad_flag}')
  [ "$flags" = "alternate=0 cursor=1 keypad_cursor=0 keypad=0" ] || e2e_fail "terminal state: $flags"
  e2e_wait_for "$name" "E2E-ENDED rc=" 2
}

e2e_wait_ended() {
  local name=$1 seconds=${2:-$E2E_TIMEOUT}
  local state="$_e2e_dir/state-$name"
  _e2e_wait_file "$state/rc" "the program to end" "$seconds"
  cat "$state/rc"
}

e2e_close() { _e2e_tmux kill-session -t "$1"; }

e2e_send_hex_pieces() {
  local name=$1 gap=$2
  shift 2
  local first=1 piece
  for piece in "$@"; do
    [ "$first" -eq 1 ] || sleep "$gap"
    first=0
    # shellcheck disable=SC2086  # a piece is several hex words
    _e2e_tmux send-keys -t "$name" -H $piece
  done
}

# The program's own end, not the wrapper's: its pid is polled every 2 ms.
e2e_ms_to_end() {
  local name=$1
  shift
  local pid start
  pid=$(e2e_pid "$name")
  start=$(date +%s%N)
  _e2e_tmux send-keys -t "$name" "$@"
  while kill -0 "$pid" 2>/dev/null; do
    [ $(($(date +%s%N) - start)) -lt $((E2E_TIMEOUT * 1000000000)) ] || e2e_fail "the program did not end"
    sleep 0.002
  done
  echo $((($(date +%s%N) - start) / 1000000))
}

e2e_board() {
  local dir=$1 name=$2
  shift 2
  [ -x "$E2E_TARGET_BIN" ] || e2e_fail "no board program at $E2E_TARGET_BIN"
  "$E2E_TARGET_BIN" --flash-out "$dir/$name.bin" --speed 115200 "$@" >"$dir/$name.out" 2>"$dir/$name.err" &
  E2E_BOARD_PID=$!
  _e2e_boards+=("$E2E_BOARD_PID")
  local deadline=$((SECONDS + 5))
  until [ -s "$dir/$name.out" ]; do
    [ "$SECONDS" -lt "$deadline" ] || e2e_fail "the board did not tell its tty: $(cat "$dir/$name.err")"
    sleep 0.05
  done
  E2E_BOARD_TTY=$(head -n 1 "$dir/$name.out")
}

e2e_start_board() {
  local dir=$1
  shift
  [ ${#_e2e_boards[@]} -eq 0 ] || e2e_fail "a board runs already"
  e2e_board "$dir" flash "$@"
}

e2e_stop_boards() {
  local pid
  for pid in "${_e2e_boards[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  _e2e_boards=()
}

e2e_demo_dir() {
  local dir=$1
  cp "$E2E_ROOT"/demo/DEMO.CFG "$E2E_ROOT"/demo/APP.SFL "$dir"/
  perl -ne 'print pack("H*", substr($_, 6, 256)) if /^\+/' "$dir/APP.SFL" >"$dir/image.bin"
  E2E_IMAGE_SUM=$(perl -e 'local $/; my $d = <STDIN>; my $s = 0; $s += $_ for unpack("C*", $d); printf "%04X", $s & 0xFFFF' <"$dir/image.bin")
}

e2e_stop() { _e2e_tmux kill-session -t "$1" 2>/dev/null || true; }

# The Python the checks parse JSON and SQLite with: Debian's own first.
PYTHON=/usr/bin/python3
[ -x "$PYTHON" ] || PYTHON=python3

# The subcommands' cases: a fresh work directory $dir with the demo
# configuration and image, the image as bytes in $dir/image.bin and its
# firmware checksum in $sum.
e2e_setup() {
  dir=$(e2e_workdir)
  e2e_demo_dir "$dir"
  sum=$E2E_IMAGE_SUM
}

# e2e_run_write ARGS...: gx5t write in $dir; its status in $rc, its output in
# $dir/out and $dir/err.
e2e_run_write() {
  set +e
  (cd "$dir" && "$GX5T_BIN" write "$@" >"$dir/out" 2>"$dir/err")
  rc=$?
  set -e
}

# e2e_expect_rc STATUS: the last command's status was STATUS.
e2e_expect_rc() {
  [ "$rc" = "$1" ] || e2e_fail "exit status $rc, not $1; stdout: $(tail -n 5 "$dir/out"); stderr: $(tail -n 5 "$dir/err")"
}

# e2e_wait_pages NAME N: until board NAME ($dir/NAME.bin) has programmed at
# least N pages (bounded).
e2e_wait_pages() {
  local deadline=$((SECONDS + 20))
  until [ "$(stat -c %s "$dir/$1.bin" 2>/dev/null || echo 0)" -ge $(($2 * 128)) ]; do
    [ "$SECONDS" -lt "$deadline" ] || e2e_fail "board $1 did not reach $2 pages"
    sleep 0.02
  done
}

e2e_modem_lines() {
  local library
  library=$(dirname "$GX5T_BIN")/libgx5t_pty_modem_lines.so
  [ -f "$library" ] || e2e_fail "no modem-line library at $library"
  E2E_MODEM_LINES=(env "LD_PRELOAD=$library${LD_PRELOAD:+:$LD_PRELOAD}" GX5T_MODEM_UART=1 \
    "GX5T_MODEM_LOG=$1/modem.log" "GX5T_MODEM_DEVICE=$2")
}

e2e_lines() {
  if [ -s "$1/modem.log" ]; then tail -n 1 "$1/modem.log"; else echo "none logged"; fi
}
