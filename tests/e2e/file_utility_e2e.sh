#!/usr/bin/env bash
# F5 in a real terminal: the file utility menu, a HEX file converted into
# the data directory, the configuration saved with the new application file.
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
