#!/bin/sh
# Builds the Windows tray check with mingw-w64 and runs it under Wine (on a
# virtual X server: Wine creates no window without a display driver).
# Usage: tests/feeder_tray/wine_tray_check.sh <build dir>
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
out=${1:?build dir}/wine-tray
mkdir -p "$out"
x86_64-w64-mingw32-g++-posix -std=c++20 -O1 -Wall -Wextra -Wpedantic \
  -I"$root" -isystem /usr/include/stb \
  "$root/tests/feeder_tray/wine_tray_check.cpp" \
  "$root/feeder/tray/tray_host_win32.cpp" \
  "$root/feeder/tray/tray_model.cpp" \
  "$root/feeder/tray/tray_icon.cpp" \
  -static -static-libgcc -static-libstdc++ -lshell32 -o "$out/tray_check.exe"
export WINEPREFIX="$out/wineprefix" WINEDEBUG=-all

[ -d "$WINEPREFIX" ] || wineboot -i >/dev/null 2>&1
status=0
xvfb-run -a -s "-screen 0 1280x720x24" wine "$out/tray_check.exe" "Z:$(echo "$root/feeder/assets/icon_48.png" | tr / '\\')" || status=$?
wineserver -w
exit $status
