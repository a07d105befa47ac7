#!/usr/bin/env bash
# The real program on a network serial port: --port 1=rfc2217://127.0.0.1:PORT
# served by Debian's ser2net, whose device is gx5t-target's pseudo-terminal.
# F1 writes the demo image into the board's flash byte for byte; a second
# client (gx5t write) is told the port is in use at the server while the
# first holds it; with the server stopped, F1 ends in the device failure
# naming host and port.
source "$(dirname "$0")/lib.sh"

command -v ser2net >/dev/null || e2e_fail "ser2net is missing (scripts/deps installs it)"

# The ser2net servers started.
pids=()
stop_all() {
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  pids=()
}
trap 'stop_all; _e2e_cleanup' EXIT

# Starts ser2net in DIR serving DEVICE on a free loopback port; sets
# server_port and server_pid once it listens.
start_server() {
  local dir=$1 device=$2
  server_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  cat >"$dir/ser2net.yaml" <<YAML
%YAML 1.1
---
connection: &fixture
  accepter: telnet(rfc2217),tcp(nodelay),127.0.0.1,$server_port
  connector: serialdev,$device,115200n82,local
  options:
    chardelay: false
    kickolduser: false
YAML
  ser2net -n -u -c "$dir/ser2net.yaml" >"$dir/ser2net.log" 2>&1 &
  server_pid=$!
  pids+=("$server_pid")
  local hex deadline=$((SECONDS + 5))
  hex=$(printf '0100007F:%04X' "$server_port")
  until awk -v a="$hex" '$2 == a && $4 == "0A" { found = 1 } END { exit !found }' /proc/net/tcp; do
    [ "$SECONDS" -lt "$deadline" ] || e2e_fail "ser2net does not listen: $(cat "$dir/ser2net.log")"
    sleep 0.05
  done
}

menu=" ******** Flash Rom Writing Soft  GX5T Ver1.33  February 21th, 2001 *******"

e2e_case "F1 over RFC 2217 through ser2net writes the demo image into the board's flash"
dir=$(e2e_workdir)
e2e_demo_dir "$dir"
e2e_start_board "$dir"
start_server "$dir" "$E2E_BOARD_TTY"
e2e_start net 80 25 "$dir" "$GX5T_BIN" --port 1="rfc2217://127.0.0.1:$server_port" DEMO.CFG
e2e_wait_for net "$menu" 15
e2e_send net F1
e2e_wait_for net " It completed synchronous detection."
e2e_wait_for net " The writing of flash ROM completed." 20
e2e_assert_lacks net "NG!!"
e2e_wait_for net "   Press any key !!"
e2e_send net Space
e2e_wait_for net "  [F1]: It writes Firmware application in the CPU."

e2e_case "a second client is told the port is in use at the server (exit 6); the first writes on"
status=0
(cd "$dir" && "$GX5T_BIN" write --port 1="rfc2217://localhost:$server_port" DEMO.CFG >second.out 2>second.err) || status=$?
[ "$status" -eq 6 ] || e2e_fail "the second client ended with $status, not 6: $(cat "$dir/second.err")"
grep -q "port in use at the server" "$dir/second.err" || e2e_fail "no 'port in use at the server': $(cat "$dir/second.err")"
e2e_send net F1
e2e_wait_for net " The writing of flash ROM completed." 20
e2e_wait_for net "   Press any key !!"
e2e_send net Space
e2e_wait_for net "  [F1]: It writes Firmware application in the CPU."

e2e_case "with ser2net stopped, F1 fails with 68 naming host and port"
kill "$server_pid"
wait "$server_pid" 2>/dev/null || true
e2e_send net F1
e2e_wait_for net "  I/O Error!! Err CODE =  68" 5
e2e_assert_has net "127.0.0.1:$server_port"
e2e_wait_for net "   Press any key !!"
e2e_send net Space
e2e_wait_for net "  [F1]: It writes Firmware application in the CPU."
e2e_send net Escape
e2e_assert_ended net 0
e2e_stop net
e2e_stop_boards
cmp -s "$dir/image.bin" "$dir/flash.bin" || e2e_fail "the flash file differs from the image: $(cmp "$dir/image.bin" "$dir/flash.bin" 2>&1)"
