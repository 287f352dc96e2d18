#!/usr/bin/env bash
# Starts the program this build made (the one ./run starts once it has built) under a fresh X
# server, waits for its window, closes it with Alt+X as a user would, and expects the process to
# end with exit code 0.
set -u
program=$(realpath -e "$1") || { echo "no program at $1"; exit 1; }
# The script runs itself again inside the X server it starts.
if [ "${2:-}" != inside ]; then
  exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$program" inside
fi
runtime=$(mktemp -d /tmp/sumbrook-xvfb-XXXXXX)
trap 'rm -rf "$runtime"' EXIT
chmod 700 "$runtime"
export XDG_RUNTIME_DIR=$runtime

session() {
  "$program" >"$runtime/run.log" 2>&1 &
  local pid=$!
  local window=""
  # A sanitized build takes a while to start; it has started when the window shows.
  for _ in $(seq 300); do
    window=$(xdotool search --name '^Sumbrook v0\.9\.5$' 2>/dev/null | head -n 1)
    [ -n "$window" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$window" ]; then
    echo "no window titled 'Sumbrook v0.9.5' appeared"; cat "$runtime/run.log"; kill "$pid"; return 1
  fi
  xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
  xdotool key --clearmodifiers alt+x
  local status=0
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then
    echo "Alt+X did not close the window"; kill "$pid"; return 1
  fi
  wait "$pid"; status=$?
  [ "$status" -eq 0 ] || { echo "exit code $status"; cat "$runtime/run.log"; }
  return "$status"
}
session
