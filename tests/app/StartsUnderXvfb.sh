#!/usr/bin/env bash
# The real program started as a file manager or a shell starts it, under an X server of its own
# with a window manager, and ended by the signals a desktop sends. What a copy did is read back
# from outside: the files its process holds open while it verifies, the settings its close
# writes, the guard's files it leaves, its exit status.
#
# Usage: StartsUnderXvfb.sh SCENARIO PROGRAM
#   hand-over   a second start with a list hands it to the running copy and ends with 0; the
#               running copy verifies it; a third start during that run waits and disturbs
#               nothing; SIGTERM then closes the first as its close button would
#   arguments   a start with a folder opens the create page there (SIGINT closes it); a start
#               with a list verifies it (SIGHUP closes it)
#   signals     SIGTERM, SIGINT and SIGHUP each close an idle window: settings written, socket
#               removed, exit 0; SIGTERM during a run stops it and does the same
#
# The update check would look its host up five seconds after the window opens: where a mount
# namespace can be had, the name server is put at 127.0.0.1, so no lookup leaves the machine.
set -u
scenario=$1
program=$(realpath -e "$2") || { echo "no program at $2"; exit 1; }
case ${3:-} in
"")
  if unshare -m true 2>/dev/null; then
    exec unshare -m "$0" "$scenario" "$program" namespace
  fi
  exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$scenario" "$program" inside
  ;;
namespace)
  resolv=$(mktemp /tmp/sumbrook-resolv-XXXXXX)
  printf 'nameserver 127.0.0.1\noptions timeout:1 attempts:1\n' >"$resolv"
  mount --make-rprivate / && mount --bind "$resolv" /etc/resolv.conf ||
    { echo "the name server cannot be put in place"; exit 1; }
  rm -f "$resolv" # the mount keeps it
  exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$scenario" "$program" inside
  ;;
esac

work=$(mktemp -d /tmp/sumbrook-starts-XXXXXX)
wm=""
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null; done
  [ -n "$wm" ] && kill "$wm" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
export HOME=$work/home XDG_RUNTIME_DIR=$work/runtime XDG_CONFIG_HOME=$work/config
mkdir -m 700 "$HOME" "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME"
version=$("$program" --version) && version=${version#sumbrook }
title="^Sumbrook v${version//./\\.}\$"
settings=$XDG_CONFIG_HOME/sumbrook/checker.ini
endBound=100 # tenths of a second a copy may take to end after a signal, or to give way

if command -v openbox >/dev/null; then
  XDG_CACHE_HOME=$work/cache openbox --sm-disable --startup "touch $work/wm-ready" \
    >"$work/wm.log" 2>&1 &
  wm=$!
  for _ in $(seq 100); do [ -e "$work/wm-ready" ] && break; sleep 0.1; done
  [ -e "$work/wm-ready" ] || { echo "openbox did not start"; exit 1; }
fi

# The files: a list of one small file and one that takes a long time (a sparse terabyte, which
# costs no disk), and a list of the small file alone, in another folder.
lists=$work/lists
mkdir -p "$lists/long" "$lists/short"
printf 'small\n' >"$lists/long/small.txt"
truncate -s 1T "$lists/long/big.bin"
printf '%s  small.txt\n%s  big.bin\n' "$(md5sum <"$lists/long/small.txt" | cut -c1-32)" \
  "$(printf '0%.0s' $(seq 32))" >"$lists/long/long.md5"
cp "$lists/long/small.txt" "$lists/short/small.txt"
(cd "$lists/short" && md5sum small.txt >short.md5)

fail() { echo "$*"; [ -e "$work/copy.log" ] && cat "$work/copy.log"; exit 1; }

# Starts a copy in the background with the arguments given, from the folder given; its pid goes
# to $started.
start() {
  local folder=$1
  shift
  (cd "$folder" && exec "$program" "$@") >>"$work/copy.log" 2>&1 &
  started=$!
  pids+=("$started")
}

# Waits for the first copy's window.
awaitWindow() {
  local pid=$1
  for _ in $(seq 300); do
    xdotool search --name "$title" >/dev/null 2>&1 && return 0
    kill -0 "$pid" 2>/dev/null || fail "the copy ended before its window showed"
    sleep 0.1
  done
  fail "no window titled $title appeared"
}

# Whether the process has the file open: it is digesting it.
holds() { ls -l "/proc/$1/fd" 2>/dev/null | grep -q -- "$2"; }
awaitHolding() {
  for _ in $(seq 100); do
    holds "$1" "$2" && return 0
    sleep 0.1
  done
  fail "the copy $1 never opened $2"
}

# Waits for the process to end and gives its exit status.
ended() {
  local pid=$1
  for _ in $(seq "$endBound"); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && fail "the copy $pid was still running $((endBound / 10)) s on"
  wait "$pid"
}

# A key of the settings the close wrote.
setting() { sed -n "s/^$1=\\(.*\\)\\r\$/\\1/p" "$settings"; }

# What every close must have left: settings written, the socket gone, no registration.
closedCleanly() {
  grep -qs '^\[Directories\]' "$settings" || fail "the close wrote no settings"
  local file
  for file in "$XDG_RUNTIME_DIR"/*; do
    case $file in
    *.lock) ;;
    *.socket) fail "the guard's socket was left behind: $file" ;;
    *)
      [ "$(od -An -tx1 -j4 -N4 "$file" | tr -d ' \n')" = 00000000 ] ||
        fail "the guard's registration was not taken off: $file"
      ;;
    esac
  done
}

# Ends the copy with the signal and checks it closed as its close button would.
endWith() {
  local signal=$1 pid=$2 status
  kill "-$signal" "$pid"
  ended "$pid"
  status=$?
  [ "$status" -eq 0 ] || fail "SIG$signal ended the copy with $status, not 0"
  closedCleanly
}

handOver() {
  start "$work" # the first copy, with nothing to open
  local first=$started
  awaitWindow "$first"

  # A relative path from the second copy's own folder reaches the first as the same file.
  start "$lists/long" long.md5
  local second=$started
  ended "$second" || fail "the second copy ended with $?, not 0"
  awaitHolding "$first" big.bin
  holds "$first" small.txt && fail "the first copy still holds small.txt"

  # During the run a third start waits: the run goes on with its file.
  start / "$lists/short/short.md5"
  local third=$started
  ended "$third" || fail "the third copy ended with $?, not 0"
  sleep 1
  holds "$first" big.bin || fail "the third start disturbed the run going on"

  endWith TERM "$first"
  [ "$(setting Save)" = "$lists/long/long.md5" ] ||
    fail "the verify page showed '$(setting Save)', not the handed-over list"
  [ "$(setting READ)" = "$lists/long/" ] ||
    fail "the open dialog would start in '$(setting READ)', not the list's folder"
  echo "the second copy's list was verified in the first copy's window; the third waited"
}

arguments() {
  start / "$lists/short"
  local copy=$started
  awaitWindow "$copy"
  endWith INT "$copy"
  [ "$(setting CREATE)" = "$lists/short" ] ||
    fail "the create page was on '$(setting CREATE)', not the folder given"

  start "$lists/short" ./short.md5
  copy=$started
  awaitWindow "$copy"
  # The list is verified at once: its one file is small, and no big file is open.
  sleep 1
  endWith HUP "$copy"
  [ "$(setting Save)" = "$lists/short/short.md5" ] || fail "the list was not on the verify page"
  [ "$(setting READ)" = "$lists/short/" ] || fail "READ is '$(setting READ)'"
  echo "a folder opened the create page there; a list was verified"
}

signals() {
  local signal copy
  for signal in TERM INT HUP; do
    rm -f "$settings"
    start "$work"
    copy=$started
    awaitWindow "$copy"
    endWith "$signal" "$copy"
  done
  rm -f "$settings"
  start "$work" "$lists/long/long.md5"
  copy=$started
  awaitHolding "$copy" big.bin
  endWith TERM "$copy"
  [ "$(setting Save)" = "$lists/long/long.md5" ] || fail "the settings do not show the run's list"
  echo "SIGTERM, SIGINT and SIGHUP closed an idle window, and SIGTERM one during a run"
}

case $scenario in
hand-over) handOver ;;
arguments) arguments ;;
signals) signals ;;
*) fail "no scenario $scenario" ;;
esac
