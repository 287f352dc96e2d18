#!/usr/bin/env bash
# Closes the real program while its update check waits on a name server that never answers, and
# expects the process to end promptly all the same (the lookup would hold it for many seconds).
# The name server is a UDP socket of the test's own, put in place of /etc/resolv.conf inside a
# mount namespace of the test's own; where no such namespace can be made the test is skipped.
#
# Usage: ExitDuringLookup.sh PROGRAM DELAY_MS. DELAY_MS is the update check's delay as the
# program has it: the program runs with its real delay, and its first query must come no sooner
# than that after the start and little later than that after its window shows.
set -u
program=$(realpath -e "$1") || { echo "no program at $1"; exit 1; }
delay=${2:-}
[[ $delay =~ ^[0-9]+$ ]] || { echo "the update check's delay is not known: '$delay'"; exit 1; }
# The resolver asks the silent name server again after each timeout until its attempts are
# spent: a lookup holds its thread that long. The process must end within a second of Alt+X all
# the same, as RunUnderXvfb.sh has it for a close without a lookup: a bound that guards against
# the program lingering, far inside the hold, and no speed goal. A sanitized build, whose exit
# does the sanitizers' own work, on a machine others load, is given SUMBROOK_CLOSE_BOUND_MS.
timeout=10
attempts=2
hold=$((timeout * attempts * 1000))
prompt=${SUMBROOK_CLOSE_BOUND_MS:-1000}
# Between the delay's end and the first query the fetch only starts a lookup.
margin=3000

if [ "${3:-}" != inside ]; then
  if ! unshare -m true 2>/dev/null; then
    echo "no mount namespace here"; exit 77
  fi
  exec unshare -m "$0" "$program" "$delay" inside
fi
if [ "${4:-}" != display ]; then
  work=$(mktemp -d /tmp/sumbrook-lookup-XXXXXX)
  printf 'nameserver 127.0.0.2\noptions timeout:%d attempts:%d\n' "$timeout" "$attempts" \
    >"$work/resolv.conf"
  mount --make-rprivate / && mount --bind "$work/resolv.conf" /etc/resolv.conf || exit 77
  export SUMBROOK_LOOKUP_WORK=$work
  exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$program" "$delay" inside display
fi

work=$SUMBROOK_LOOKUP_WORK
trap 'kill $server $app 2>/dev/null; rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR=$work/runtime XDG_CONFIG_HOME=$work/config HOME=$work
mkdir -m 700 "$XDG_RUNTIME_DIR"

# Milliseconds on the clock the name server notes its first query by.
now() { date +%s%3N; }

# The name server: reads queries, answers none, and notes when the first came.
python3 - "$work/queried" <<'PY' &
import os, socket, sys, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.2", 53))
print("listening", flush=True)
open(sys.argv[1] + ".ready", "w").close()
s.recvfrom(4096)
with open(sys.argv[1] + ".part", "w") as noted:
    noted.write(str(int(time.time() * 1000)))
os.rename(sys.argv[1] + ".part", sys.argv[1])  # whole, or not there yet
while True:
    s.recvfrom(4096)
PY
server=$!
for _ in $(seq 100); do [ -e "$work/queried.ready" ] && break; sleep 0.1; done
[ -e "$work/queried.ready" ] || { echo "the name server did not start"; exit 1; }

started=$(now)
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
shown=$(now)

# The update check starts its fetch the delay after the window is made, which is after the
# program started and before its window was seen here.
while [ ! -e "$work/queried" ] && [ $(($(now) - shown)) -lt $((delay + margin)) ]; do
  sleep 0.05
done
[ -e "$work/queried" ] ||
  { echo "the update check asked no name server within $((delay + margin)) ms of the window"; exit 1; }
queried=$(cat "$work/queried")
# A coarse Qt timer, as the delay's is, may fire up to 5 % early.
if [ $((queried - started)) -lt $((delay - delay / 20)) ]; then
  echo "the update check asked $((queried - started)) ms after the start, before its $delay ms"
  exit 1
fi

xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
closed=$(now)
xdotool key --clearmodifiers alt+x
while kill -0 "$app" 2>/dev/null && [ $(($(now) - closed)) -lt "$prompt" ]; do sleep 0.05; done
if kill -0 "$app" 2>/dev/null; then
  echo "the program was still running $prompt ms after Alt+X, inside a $hold ms lookup"; exit 1
fi
wait "$app"; status=$?
[ "$status" -eq 0 ] || { echo "exit code $status"; cat "$work/program.log"; exit 1; }
echo "asked $((queried - started)) ms after the start; ended $(($(now) - closed)) ms after Alt+X"
