#!/usr/bin/env bash
# Built without the update check, the program makes no network call: a run of SECONDS under an X
# server, traced by strace for every connect, sendto, sendmsg and sendmmsg, holds none to an
# internet address (AF_INET, AF_INET6), none on a netlink socket (which a name lookup asks for
# the machine's addresses) and none to a name service's local socket (nscd, systemd-resolved).
# The same trace of the program built with the update check shows its lookup within the same
# time, so the trace would have seen one.
#
# Usage: NoNetworkWithoutUpdateCheck.sh PROGRAM_WITHOUT PROGRAM_WITH [SECONDS]
# The name server is put at 127.0.0.1 inside a mount namespace of the test's own, so the lookup
# of the program with the check goes nowhere; where no such namespace can be had the test is
# skipped.
set -u
without=$(realpath -e "$1") || { echo "no program at $1"; exit 1; }
with=$(realpath -e "$2") || { echo "no program at $2"; exit 1; }
seconds=${3:-20}
case ${4:-} in
"")
  unshare -m true 2>/dev/null || { echo "no mount namespace here"; exit 77; }
  exec unshare -m "$0" "$without" "$with" "$seconds" namespace
  ;;
namespace)
  resolv=$(mktemp /tmp/sumbrook-resolv-XXXXXX)
  printf 'nameserver 127.0.0.1\noptions timeout:1 attempts:1\n' >"$resolv"
  mount --make-rprivate / && mount --bind "$resolv" /etc/resolv.conf || exit 77
  rm -f "$resolv"
  exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$without" "$with" "$seconds" inside
  ;;
esac

work=$(mktemp -d /tmp/sumbrook-network-XXXXXX)
tracer=""
trap '[ -n "$tracer" ] && kill -KILL "$tracer" 2>/dev/null; rm -rf "$work"' EXIT
export HOME=$work/home XDG_RUNTIME_DIR=$work/runtime XDG_CONFIG_HOME=$work/config
mkdir -m 700 "$HOME" "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME"
version=$("$without" --version) && version=${version#sumbrook }
title="^Sumbrook v${version//./\\.}\$"
network='sa_family=AF_INET|sa_family=AF_INET6|sa_family=AF_NETLINK|nscd|resolve/io'

# Runs the program traced for up to the seconds given, ending early once the trace shows a
# network call when untilNetwork is set; leaves the trace in $work/$name.trace.
traced() {
  local name=$1 program=$2 untilNetwork=$3 log=$work/$1.trace
  # The shell notes its process id, which the program keeps when the shell becomes it.
  strace -f -qq -e trace=connect,sendto,sendmsg,sendmmsg -o "$log" \
    sh -c 'echo $$ >"$1"; exec "$2"' sh "$work/$name.pid" "$program" >"$work/$name.log" 2>&1 &
  tracer=$!
  local pid="" start=$SECONDS
  for _ in $(seq 300); do
    pid=$(cat "$work/$name.pid" 2>/dev/null)
    [ -n "$pid" ] && xdotool search --name "$title" >/dev/null 2>&1 && break
    sleep 0.1
  done
  [ -n "$pid" ] || { echo "$name: the program did not start"; cat "$work/$name.log"; exit 1; }
  while [ $((SECONDS - start)) -lt "$seconds" ]; do
    [ "$untilNetwork" = yes ] && grep -Eq "$network" "$log" && break
    kill -0 "$pid" 2>/dev/null || { echo "$name: the program ended early"; exit 1; }
    sleep 0.2
  done
  kill -TERM "$pid"
  wait "$tracer"
  local status=$?
  tracer=""
  [ "$status" -eq 0 ] || { echo "$name: exit status $status"; cat "$work/$name.log"; exit 1; }
  echo "$name: traced for $((SECONDS - start)) s; calls by family:" \
    "$(grep -Eo 'sa_family=AF_[A-Z0-9]+' "$log" | sort | uniq -c | tr -s ' \n' ' ')"
}

traced without "$without" no
if grep -Eq "$network" "$work/without.trace"; then
  echo "the program built without the update check made network calls:"
  grep -E "$network" "$work/without.trace"
  exit 1
fi
traced with "$with" yes
grep -Eq "$network" "$work/with.trace" ||
  { echo "the program with the update check made no network call the trace could see"; exit 1; }
echo "without the update check: no network call in $seconds s; with it: its lookup was seen"
