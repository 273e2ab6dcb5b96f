#!/bin/sh
# Runs ole_stand_in_check.exe under Wine: a prefix of its own (initialised
# once), the Broker.exe stand-in registered there as Broker.Application, a
# fresh work folder, and at the end a wait for the prefix's wineserver.
# The check is bounded by timeout(1), so a hung COM call ends the run.
#
#   ole_stand_in_under_wine.sh PREFIX WORK CHECK_EXE BROKER_EXE REGISTER_SCRIPT
#
# $WINE and $WINESERVER name the programs (default: wine, wineserver).
set -u
[ $# -eq 5 ] || { echo "usage: $0 PREFIX WORK CHECK_EXE BROKER_EXE REGISTER_SCRIPT" >&2; exit 2; }
prefix=$1 work=$2 check=$3 broker=$4 register=$5
wine=${WINE:-wine}
wineserver=${WINESERVER:-wineserver}
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=' DISPLAY=

windows_path() {
  "$wine" winepath -w "$1" | tr -d '\r'
}

finish() {
  "$wineserver" -w
  exit "$1"
}

if [ ! -f "$prefix/.initialised" ]; then
  # wineboot returns before the prefix's services are set up; COM's
  # running-object table is not there until they are.
  "$wine" wineboot -i && "$wineserver" -w && touch "$prefix/.initialised" || finish 1
fi
rm -rf "$work" && mkdir -p "$work" || finish 1
launched=$(windows_path "$work/launched.log")
WINE=$wine sh "$register" "$prefix" "$broker" --record "$launched" || finish 1
# A hung COM call would otherwise outlive the test: the prefix is private,
# so everything still running in it after the bound is ended.
timeout 300 "$wine" "$check" "$(windows_path "$broker")" "$(windows_path "$work")" "$launched"
status=$?
if [ $status -eq 124 ]; then
  echo "ole_stand_in_check.exe did not finish within 300 s; ending the prefix's processes" >&2
  "$wineserver" -k
fi
finish $status
