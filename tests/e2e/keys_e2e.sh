#!/usr/bin/env bash
# Only a lone Esc ends the program: keys with modifiers and sequences the
# program does not know, all starting with an Esc byte, leave it running.
source "$(dirname "$0")/lib.sh"

menu="Flash Rom Writing Soft  GX5T Ver1.33"
dir=$(e2e_workdir)
cp "$E2E_ROOT/demo/DEMO.CFG" "$dir/"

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
