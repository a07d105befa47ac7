#!/usr/bin/env bash
# The terminal the program runs in and the system console are never a
# board's port: refused before they are opened (status 6 from gx5t write),
# the terminal left exactly as it was, and gx5t ports marks the console.
source "$(dirname "$0")/lib.sh"

dir=$(e2e_workdir)
e2e_demo_dir "$dir"

e2e_case "gx5t write --port 1=\$(tty): refused with status 6, the terminal untouched"
e2e_start own 80 25 "$dir" sh -c 'exec "$0" write --port 1="$(tty)" DEMO.CFG 2>err' "$GX5T_BIN"
e2e_assert_ended own 6 15
grep -q "is the terminal this program runs in" "$dir/err" || e2e_fail "stderr: $(cat "$dir/err")"
e2e_stop own

e2e_case "gx5t write on /dev/tty: refused as the same terminal"
e2e_start devtty 80 25 "$dir" sh -c 'exec "$0" write --port 1=/dev/tty DEMO.CFG 2>err' "$GX5T_BIN"
e2e_assert_ended devtty 6 15
grep -q "/dev/tty is the terminal this program runs in" "$dir/err" || e2e_fail "stderr: $(cat "$dir/err")"
e2e_stop devtty

e2e_case "the menu program with COM1 on its own terminal: start-up and F1 name the reason, Esc leaves the terminal as found"
e2e_start menu 80 25 "$dir" sh -c 'exec "$0" "$@" --port 1="$(tty)" DEMO.CFG' "$GX5T_BIN"
e2e_wait_for menu "is the terminal this program runs in" 15
e2e_send menu Enter
e2e_wait_gone menu "is the terminal this program runs in" 15
e2e_wait_for menu "F1" 15
e2e_send menu F1
e2e_wait_for menu "is the terminal this program runs in" 15
e2e_send menu Enter
e2e_send menu Escape
e2e_assert_ended menu "" 10
e2e_stop menu

# The console is refused before the open, so this never touches it.
console=$(awk '{print $NF}' /sys/class/tty/console/active 2>/dev/null || true)
if [ -n "$console" ] && [ "$console" != tty0 ] && [ -c "/dev/$console" ]; then
  e2e_case "gx5t write on the system console (/dev/$console): status 6, named as the console"
  rc=0
  (cd "$dir" && "$GX5T_BIN" write --port 1="/dev/$console" DEMO.CFG </dev/null >"$dir/out" 2>"$dir/err") || rc=$?
  [ "$rc" = 6 ] || e2e_fail "exit status $rc, not 6: $(cat "$dir/err")"
  grep -q "/dev/$console is the system console" "$dir/err" || e2e_fail "stderr: $(cat "$dir/err")"

  e2e_case "gx5t ports marks the console"
  "$GX5T_BIN" ports >"$dir/ports" || true
  if grep -q "^/dev/$console " "$dir/ports"; then
    sed -n "\\|^/dev/$console |,/^\\//p" "$dir/ports" | grep -q "^    console      the system console" \
      || e2e_fail "not marked: $(cat "$dir/ports")"
  fi
else
  echo "(this machine's console is no serial tty: the console cases are left out)"
fi
