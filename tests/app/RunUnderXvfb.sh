#!/usr/bin/env bash
# Starts the program this build made (the one ./run starts once it has built) under a fresh X
# server, with a window manager when openbox is installed, waits for its window, closes it with
# Alt+X as a user would, and expects the process to end with exit code 0 having done what a close
# does: the settings written, the single-instance guard's registration taken off and its socket
# removed.
#
# The process must also be gone within a second of Alt+X. That bound guards against a program
# that lingers once its window has closed (a thread or a teardown it waits for); it is no speed
# goal, hence its width: a close takes about 0.15 s, most of it the Exit button's pressed look.
set -u
program=$(realpath -e "$1") || { echo "no program at $1"; exit 1; }
# The script runs itself again inside the X server it starts.
if [ "${2:-}" != inside ]; then
  exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$program" inside
fi
work=$(mktemp -d /tmp/sumbrook-xvfb-XXXXXX)
wm=""
trap '[ -n "$wm" ] && kill "$wm" 2>/dev/null; rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR=$work/runtime XDG_CONFIG_HOME=$work/config
mkdir -m 700 "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME"
title='^Sumbrook v0\.9\.5$'
lingerBound=1000 # ms from Alt+X to the end of the process
closeBound=10000 # ms for Alt+X to end it at all

# Milliseconds on the wall clock, without starting a program.
ms() {
  local micro=${EPOCHREALTIME/[.,]/}
  echo $((micro / 1000))
}

# A window manager frames and activates the window as a desktop does.
if command -v openbox >/dev/null; then
  XDG_CACHE_HOME=$work/cache openbox --sm-disable --startup "touch $work/wm-ready" \
    >"$work/wm.log" 2>&1 &
  wm=$!
  for _ in $(seq 100); do [ -e "$work/wm-ready" ] && break; sleep 0.1; done
  [ -e "$work/wm-ready" ] || { echo "openbox did not start"; cat "$work/wm.log"; exit 1; }
fi

# What the close must have done once the process has ended.
closeDone() {
  grep -qs '^\[Directories\]' "$XDG_CONFIG_HOME/sumbrook/checker.ini" ||
    { echo "the close wrote no settings"; return 1; }
  local blocks=0 file
  for file in "$XDG_RUNTIME_DIR"/*; do
    case $file in
    *.lock) ;;
    *.socket) echo "the guard's socket was left behind: $file"; return 1 ;;
    *)
      blocks=$((blocks + 1))
      # The record's second 32-bit value counts the registered copies.
      [ "$(od -An -tx1 -j4 -N4 "$file" | tr -d ' \n')" = 00000000 ] ||
        { echo "the guard's registration was not taken off: $file"; od -An -tx1 "$file"; return 1; }
      ;;
    esac
  done
  [ "$blocks" -eq 1 ] || { echo "expected the guard's one block, found $blocks"; return 1; }
}

session() {
  "$program" >"$work/run.log" 2>&1 &
  local pid=$!
  local window=""
  # A sanitized build takes a while to start; it has started when the window shows.
  for _ in $(seq 300); do
    window=$(xdotool search --name "$title" 2>/dev/null | head -n 1)
    [ -n "$window" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$window" ]; then
    echo "no window titled 'Sumbrook v0.9.5' appeared"; cat "$work/run.log"; kill "$pid"; return 1
  fi
  xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
  local pressed closed="" ended
  pressed=$(ms)
  xdotool key --clearmodifiers alt+x
  while kill -0 "$pid" 2>/dev/null && [ $(($(ms) - pressed)) -lt "$closeBound" ]; do
    if [ -z "$closed" ] && ! xdotool search --onlyvisible --name "$title" >/dev/null 2>&1; then
      closed=$(ms)
    fi
    sleep 0.02
  done
  ended=$(ms)
  local shut="the window closed $((${closed:-$ended} - pressed)) ms after Alt+X"
  if kill -0 "$pid" 2>/dev/null; then
    if [ -z "$closed" ]; then
      echo "Alt+X did not close the window"
    else
      echo "$shut and the process still ran $closeBound ms after Alt+X"
    fi
    kill "$pid"; return 1
  fi
  local status=0
  wait "$pid"; status=$?
  [ "$status" -eq 0 ] || { echo "exit code $status"; cat "$work/run.log"; return "$status"; }
  if [ $((ended - pressed)) -gt "$lingerBound" ]; then
    echo "$shut and the process lingered until $((ended - pressed)) ms" \
      "(more than $lingerBound ms)"
    return 1
  fi
  closeDone || return 1
  echo "$shut; the process ended $((ended - pressed)) ms after it${wm:+ (window manager: openbox)}"
}
session
