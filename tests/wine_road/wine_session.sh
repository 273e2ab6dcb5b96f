#!/usr/bin/env bash
# Runs COMMAND with a fresh Wine prefix and an Xvfb display of its own, then
# ends the prefix's Wine server and the display. Meant to run inside a
# network namespace of its own (scripts/test-windows: isolated), where the
# X server's abstract socket is private; its lock and socket files are not,
# so the display number is one that no other X server holds.
#   wine_session.sh PREFIX COMMAND [ARGS...]
# COMMAND sees WINEPREFIX, DISPLAY, WINEDEBUG and WINEDLLOVERRIDES.
set -uo pipefail
prefix="$1"; shift

rm -rf "$prefix"
mkdir -p "$prefix"
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

xvfb=""
for display in $(seq 90 140); do
  [ -e "/tmp/.X$display-lock" ] && continue
  Xvfb ":$display" -screen 0 1600x900x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  # Up when its socket is there; gone when another server took the number first.
  for _ in $(seq 100); do
    [ -S "/tmp/.X11-unix/X$display" ] && break
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$xvfb" 2>/dev/null && [ -S "/tmp/.X11-unix/X$display" ]; then break; fi
  xvfb=""
done
if [ -z "$xvfb" ]; then
  echo "wine_session: no X display could be started" >&2
  exit 1
fi
export DISPLAY=":$display"
# Also when a time-out ends this script: nothing of the session stays behind.
end_session() {
  wineserver -k 2>/dev/null || true
  kill "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null
}
trap end_session EXIT
trap 'exit 143' TERM INT

# A Wine server started outside the namespace would serve this prefix from
# there: there is none for a fresh prefix, and the new one must be up first.
wineboot -i >/dev/null 2>&1 || echo "wine_session: wineboot failed" >&2
wineserver -w

"$@"
exit $?
