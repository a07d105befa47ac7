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
