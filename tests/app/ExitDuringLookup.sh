#!/usr/bin/env bash
# Closes the real program while its update check waits on a name server that never answers, and
# expects the process to end promptly all the same (the lookup would hold it for many seconds).
# The name server is a UDP socket of the test's own, put in place of /etc/resolv.conf inside a
# mount namespace of the test's own; where no such namespace can be made the test is skipped.
set -u
program=$(realpath "$1")
if [ "${2:-}" != inside ]; then
  if ! unshare -m true 2>/dev/null; then
    echo "no mount namespace here"; exit 77
  fi
  exec unshare -m "$0" "$program" inside
fi
if [ "${3:-}" != display ]; then
  work=$(mktemp -d /tmp/sumbrook-lookup-XXXXXX)
  printf 'nameserver 127.0.0.2\noptions timeout:10 attempts:2\n' >"$work/resolv.conf"
  mount --make-rprivate / && mount --bind "$work/resolv.conf" /etc/resolv.conf || exit 77
  export SUMBROOK_LOOKUP_WORK=$work
  exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$program" inside display
fi

work=$SUMBROOK_LOOKUP_WORK
trap 'kill $server $app 2>/dev/null; rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR=$work/runtime XDG_CONFIG_HOME=$work/config HOME=$work
mkdir -m 700 "$XDG_RUNTIME_DIR"

# The name server: reads queries, answers none, and notes the first.
python3 - "$work/queried" <<'PY' &
import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.2", 53))
print("listening", flush=True)
open(sys.argv[1] + ".ready", "w").close()
s.recvfrom(4096)
open(sys.argv[1], "w").close()
while True:
    s.recvfrom(4096)
PY
server=$!
for _ in $(seq 100); do [ -e "$work/queried.ready" ] && break; sleep 0.1; done
[ -e "$work/queried.ready" ] || { echo "the name server did not start"; exit 1; }

"$program" >"$work/program.log" 2>&1 &
app=$!
window=""
for _ in $(seq 300); do
  window=$(xdotool search --name '^Sumbrook v0\.9\.5$' 2>/dev/null | head -n 1)
  [ -n "$window" ] && break
  kill -0 "$app" 2>/dev/null || break
  sleep 0.1
done
[ -n "$window" ] || { echo "no window appeared"; cat "$work/program.log"; exit 1; }
# The update check starts its fetch five seconds after the window opens.
for _ in $(seq 300); do [ -e "$work/queried" ] && break; sleep 0.1; done
[ -e "$work/queried" ] || { echo "the update check asked no name server"; exit 1; }

xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
xdotool key --clearmodifiers alt+x
# The name server holds a lookup for twenty seconds; a prompt exit is well inside that.
for _ in $(seq 50); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$app" 2>/dev/null; then
  echo "the program was still running 5 s after Alt+X"; exit 1
fi
wait "$app"; status=$?
[ "$status" -eq 0 ] || { echo "exit code $status"; cat "$work/program.log"; exit 1; }
echo "ended promptly with exit code 0"
