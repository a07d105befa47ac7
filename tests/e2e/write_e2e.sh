#!/usr/bin/env bash
# F1 in a real terminal against the simulated board (gx5t-target on a
# pseudo-terminal): the demo image is written, the report shows the
# firmware checksum of the image, and the board's flash file equals the
# image byte for byte. Without a board the write fails after the 3 s of
# synchronisation and nothing is written. An image that is not whole (cut
# in a line, bytes of a page line lost, random bytes) ends as a failure
# naming the line: the pages before it are written, nothing of it or after.
source "$(dirname "$0")/lib.sh"

menu=" ******** Flash Rom Writing Soft  GX5T Ver1.33  February 21th, 2001 *******"

e2e_case "F1 writes the demo image into the board's flash"
dir=$(e2e_workdir)
# The image as bytes, and the firmware checksum: pages 0000h-003Fh (below
# the start page 40h), the 16-bit sum of their data bytes.
e2e_demo_dir "$dir"
sum=$E2E_IMAGE_SUM
e2e_start_board "$dir"
e2e_start write 80 25 "$dir" "$GX5T_BIN" --port 1="$E2E_BOARD_TTY" DEMO.CFG
e2e_wait_for write "$menu" 15
e2e_send write F1
e2e_wait_for write " It completed synchronous detection."
e2e_wait_for write " The writing of flash ROM completed." 20
e2e_assert_has write " In the Flash writing time, it was to be in "
e2e_assert_has write " Firmware Checksum = \$$sum"
e2e_assert_lacks write "NG!!"
e2e_wait_for write "   Press any key !!"
e2e_send write Space
e2e_wait_for write "  [F1]: It writes Firmware application in the CPU."
e2e_send write Escape
e2e_assert_ended write 0
e2e_stop write
e2e_stop_boards
cmp -s "$dir/image.bin" "$dir/flash.bin" || e2e_fail "the flash file differs from the image: $(cmp "$dir/image.bin" "$dir/flash.bin" 2>&1)"

e2e_case "F1 without a board fails after the synchronisation time and writes nothing"
dir=$(e2e_workdir)
cp "$E2E_ROOT"/demo/DEMO.CFG "$E2E_ROOT"/demo/APP.SFL "$dir"/
e2e_start_board "$dir" --silent
e2e_start none 80 25 "$dir" "$GX5T_BIN" --port 1="$E2E_BOARD_TTY" DEMO.CFG
e2e_wait_for none "$menu" 15
e2e_send none F1
e2e_wait_for none " The synchronization doesn't come off !!" 6
e2e_wait_for none " The synchronization didn't come off in the rule time."
e2e_assert_lacks none " The writing of flash ROM completed."
e2e_wait_for none "   Press any key !!"
e2e_send none Space
e2e_wait_for none "  [F1]: It writes Firmware application in the CPU."
e2e_send none Escape
e2e_assert_ended none 0
e2e_stop none
e2e_stop_boards
[ ! -s "$dir/flash.bin" ] || e2e_fail "the silent board's flash file is not empty"

# Runs F1 with the image in DIR/APP.SFL against a good board and waits for
# the failure report, which names the line (TEXT); never "completed".
f1_refused() {
  local dir=$1 text=$2
  e2e_start_board "$dir"
  e2e_start refused 80 25 "$dir" "$GX5T_BIN" --port 1="$E2E_BOARD_TTY" DEMO.CFG
  e2e_wait_for refused "$menu" 15
  e2e_send refused F1
  e2e_wait_for refused " It completed synchronous detection."
  e2e_wait_for refused "   Press any key !!" 20
  e2e_assert_lacks refused " The writing of flash ROM completed."
  e2e_assert_has refused "$text"
  e2e_assert_has refused " It failed in the writing of flash ROM. NG!!"
  e2e_assert_has refused " ??? Error !! NG code = 5"
  e2e_send refused Space
  e2e_wait_for refused "  [F1]: It writes Firmware application in the CPU."
  e2e_send refused Escape
  e2e_assert_ended refused 0
  e2e_stop refused
  e2e_stop_boards
}

e2e_case "F1 of an image cut in its 11th line writes the 10 pages before it and fails"
dir=$(e2e_workdir)
cp "$E2E_ROOT"/demo/DEMO.CFG "$dir"/
{ head -n 10 "$E2E_ROOT"/demo/APP.SFL; sed -n 11p "$E2E_ROOT"/demo/APP.SFL | head -c 100; } >"$dir/APP.SFL"
head -n 10 "$dir/APP.SFL" | perl -ne 'print pack("H*", substr($_, 6, 256))' >"$dir/before.bin"
f1_refused "$dir" " APP.SFL line 11 is not a page: 100 characters, not 262."
cmp -s "$dir/before.bin" "$dir/flash.bin" || e2e_fail "the flash file is not the 10 pages before the cut"

e2e_case "F1 of an image with NUL bytes in its 5th page line writes the 4 pages before it and fails"
dir=$(e2e_workdir)
cp "$E2E_ROOT"/demo/DEMO.CFG "$dir"/
perl -pe 'substr($_, 40, 8) = "\0" x 8 if $. == 5' "$E2E_ROOT"/demo/APP.SFL >"$dir/APP.SFL"
head -n 4 "$dir/APP.SFL" | perl -ne 'print pack("H*", substr($_, 6, 256))' >"$dir/before.bin"
f1_refused "$dir" " APP.SFL line 5 is not a page: byte 00h at position 41 is no hex digit."
cmp -s "$dir/before.bin" "$dir/flash.bin" || e2e_fail "the flash file is not the 4 pages before the bad line"

e2e_case "F1 of 300 KB of random bytes named as the image writes nothing and fails"
dir=$(e2e_workdir)
cp "$E2E_ROOT"/demo/DEMO.CFG "$dir"/
perl -e 'srand(8); print map { chr(int(rand(256))) } 1 .. 300 * 1024' >"$dir/APP.SFL"
f1_refused "$dir" " APP.SFL "
[ ! -s "$dir/flash.bin" ] || e2e_fail "random bytes reached the flash"

e2e_case "Ctrl-Z in the middle of F1 drops the lines and gives the terminal back; after fg the write goes on"
dir=$(e2e_workdir)
# 768 pages (about 10 s on the wire), all below the individual data start page.
sed 's/^INDIVIDUAL_DATA_START_PAGE=.*/INDIVIDUAL_DATA_START_PAGE=400;/' "$E2E_ROOT"/demo/DEMO.CFG >"$dir/DEMO.CFG"
perl -e 'for my $p (0 .. 767) { printf "+%04X:%s\r\n", $p, join("", map { sprintf "%02X", ($p * 7 + $_ * 13) & 0xFF } 0 .. 127) }' >"$dir/APP.SFL"
perl -ne 'print pack("H*", substr($_, 6, 256)) if /^\+/' "$dir/APP.SFL" >"$dir/image.bin"
e2e_start_board "$dir"
# The board's pty has the modem lines of a UART, so that the check reads
# DTR and RTS as the board would see them.
e2e_modem_lines "$dir" "$E2E_BOARD_TTY"
# An interactive shell with job control runs the program, as at a bench.
e2e_start shell 80 25 "$dir" env PS1='E2E-SHELL$ ' bash --norc --noprofile -i
e2e_wait_for shell "E2E-SHELL\$"
e2e_type shell "$(printf '%q ' "${E2E_MODEM_LINES[@]}" "$GX5T_BIN" --port 1="$E2E_BOARD_TTY" \
  --port 2=/dev/gx5t-e2e-none --port 3=/dev/gx5t-e2e-none --port 4=/dev/gx5t-e2e-none DEMO.CFG)"
e2e_send shell Enter
e2e_wait_for shell "$menu" 15
[ "$(e2e_lines "$dir")" = "DTR=0 RTS=0" ] || e2e_fail "the lines at the menu: $(e2e_lines "$dir")"
e2e_send shell F1
e2e_wait_for shell " It completed synchronous detection."
sleep 1
[ "$(e2e_lines "$dir")" = "DTR=1 RTS=1" ] || e2e_fail "the lines in the write: $(e2e_lines "$dir")"
e2e_send shell C-z
e2e_wait_for shell "Stopped"
e2e_assert_lacks shell "Flash Rom Writing Soft"  # the shell's own screen is back
[ "$(e2e_lines "$dir")" = "DTR=0 RTS=0" ] || e2e_fail "the lines while stopped: $(e2e_lines "$dir")"
sleep 1.5  # longer than the board's answer time-out
e2e_type shell "fg"
e2e_send shell Enter
e2e_wait_for shell "Flash Rom Writing Soft" 5  # the program's screen is back, drawn again
e2e_assert_has shell " It completed synchronous detection."
e2e_wait_for shell " The writing of flash ROM completed." 30
e2e_assert_lacks shell "NG!!"
e2e_wait_for shell "   Press any key !!"
e2e_send shell Space
e2e_wait_for shell "  [F1]: It writes Firmware application in the CPU."
e2e_send shell Escape
e2e_wait_for shell "E2E-SHELL\$"
[ "$(e2e_lines "$dir")" = "DTR=0 RTS=0" ] || e2e_fail "the lines after the end: $(e2e_lines "$dir")"
e2e_stop shell
e2e_stop_boards
cmp -s "$dir/image.bin" "$dir/flash.bin" || e2e_fail "the flash file differs from the image: $(cmp "$dir/image.bin" "$dir/flash.bin" 2>&1)"
