#!/usr/bin/env bash
# F5 in a real terminal: the file utility menu, a HEX file converted into
# the data directory, the configuration saved with the new application file;
# then what the converter refuses, at once and leaving that SFL file as it
# was: a record with a wrong checksum, 2 GB without a line end, a FIFO.
source "$(dirname "$0")/lib.sh"

menu="Flash Rom Writing Soft  GX5T Ver1.33"
dir=$(e2e_workdir)
mkdir -p "$dir/SFL"
{
  printf 'SANYO Flash ROM Writing soft GX5.EXE CONFIG File\r\n'
  printf '%s\r\n' "PC\$=I;" "COM_PORT=1;" "INDIVIDUAL_DATA_FILE=ID.SFL;" "INDIVIDUAL_DATA_START_PAGE=1C0;" \
    "COM_SPEED= 9600 bps;" "APP_PRG=APP.SFL;" "BO\$=96;" "PATH\$=SFL\\;" "FLASH WRITING LAST ADDRESS=1FFFF;" "ID=;" "END"
} >"$dir/SITE.CFG"
printf 'built by hand\r\n:10000000000102030405060708090A0B0C0D0E0F78\r\n:00000001FF\r\n' >"$dir/SFL/PROG.HEX"

e2e_case "F5, 1: PROG.HEX becomes NEW.SFL and the configuration names it"
e2e_start f5 80 25 "$dir" "$GX5T_BIN" --drive "C=$dir" -K
e2e_wait_for f5 "SITE.CFG"
e2e_type f5 "1"
e2e_send f5 Enter
e2e_wait_for f5 "$menu" 15
e2e_send f5 F5
e2e_wait_for f5 " 2: It changes individual C file into the SFL form file for the writing."
e2e_type f5 "1"
e2e_wait_for f5 " Please, type in Intel or Motorola File name? "
e2e_assert_has f5 "PROG.HEX"
e2e_type f5 "prog"
e2e_send f5 Enter
e2e_wait_for f5 " Please, type in SFL File name? "
e2e_type f5 "NEW"
e2e_send f5 Enter
e2e_wait_for f5 "NEW.SFL" 5  # the main menu again, naming the new file
e2e_assert_has f5 "$menu"
expected="BUILT BY HAND"$'\r'$'\n'"+0000:000102030405060708090A0B0C0D0E0F$(printf 'F%.0s' $(seq 224))"$'\r'
[ "$(cat "$dir/SFL/NEW.SFL")" = "$expected" ] || e2e_fail "NEW.SFL holds: $(cat -A "$dir/SFL/NEW.SFL")"
grep -q $'^APP_PRG=NEW.SFL;\r$' "$dir/SITE.CFG" || e2e_fail "SITE.CFG holds: $(cat -A "$dir/SITE.CFG")"
e2e_send f5 Escape
e2e_assert_ended f5 0
e2e_stop f5

# Starts the program on SITE.CFG and opens the HEX converter's first question.
f5_hex_question() {
  local name=$1
  e2e_start "$name" 80 25 "$dir" "$GX5T_BIN" --drive "C=$dir" -K
  e2e_wait_for "$name" "SITE.CFG"
  e2e_type "$name" "1"
  e2e_send "$name" Enter
  e2e_wait_for "$name" "$menu" 15
  e2e_send "$name" F5
  e2e_wait_for "$name" " 2: It changes individual C file into the SFL form file for the writing."
  e2e_type "$name" "1"
  e2e_wait_for "$name" " Please, type in Intel or Motorola File name? "
}

e2e_case "F5, 1: a record with a wrong checksum is refused, naming its line; NEW.SFL stays as it was"
before=$(md5sum <"$dir/SFL/NEW.SFL")
printf 'built by hand\r\n:10000000000102030405060708090A0B0C0D0E0F77\r\n:00000001FF\r\n' >"$dir/SFL/BAD.HEX"
f5_hex_question bad
e2e_type bad "bad"
e2e_send bad Enter
e2e_wait_for bad " Please, type in SFL File name? "
e2e_type bad "NEW"
e2e_send bad Enter
e2e_wait_for bad "  bad.Hex line 2: checksum 77, the record needs 78:" 5
e2e_assert_has bad " Err CODE =  13"
e2e_assert_has bad "  ??? Error."
e2e_wait_for bad "   Press any key !!"
[ "$(md5sum <"$dir/SFL/NEW.SFL")" = "$before" ] || e2e_fail "NEW.SFL changed: $(cat -A "$dir/SFL/NEW.SFL")"
[ -z "$(ls -A "$dir/SFL" | grep '^\.')" ] || e2e_fail "a temporary file is left: $(ls -A "$dir/SFL")"
e2e_send bad Escape  # answers the key prompt and ends the program
e2e_assert_ended bad 0
e2e_stop bad

e2e_case "F5, 1: 2 GB without a line end is refused at once, and Esc ends the program"
truncate -s 2G "$dir/SFL/HUGE.HEX"  # sparse: no disk used
f5_hex_question huge
e2e_type huge "HUGE.HEX"
e2e_send huge Enter
e2e_wait_for huge " Please, type in SFL File name? "
e2e_type huge "NEW"
e2e_send huge Enter
e2e_wait_for huge "  HUGE.HEX line 1: longer than 1048576 characters" 5
e2e_wait_for huge "   Press any key !!"
e2e_send huge Escape
e2e_assert_ended huge 0 3
e2e_stop huge
rm -f "$dir/SFL/HUGE.HEX"
[ "$(md5sum <"$dir/SFL/NEW.SFL")" = "$before" ] || e2e_fail "NEW.SFL changed"

e2e_case "F5, 1: a FIFO named as the input is refused at once instead of waiting for a writer"
mkfifo "$dir/SFL/PIPE.HEX"
f5_hex_question fifo
e2e_type fifo "PIPE.HEX"
e2e_send fifo Enter
e2e_wait_for fifo " Please, type in SFL File name? "
e2e_type fifo "NEW"
e2e_send fifo Enter
e2e_wait_for fifo "  PIPE.HEX is a FIFO (named pipe), not a file" 5
e2e_assert_has fifo " Err CODE =  64"
e2e_send fifo C-c  # the program answers at once: it is not held in an open
e2e_assert_ended fifo 130 3
e2e_stop fifo
[ "$(md5sum <"$dir/SFL/NEW.SFL")" = "$before" ] || e2e_fail "NEW.SFL changed"
