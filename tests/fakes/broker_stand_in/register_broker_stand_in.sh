#!/bin/sh
# Registers the Broker.exe stand-in in a Wine prefix as AmiBroker's
# automation server: ProgID Broker.Application -> the stand-in's class ID
# -> LocalServer32 = the quoted Windows path of Broker.exe followed by the
# given arguments (COM adds -Embedding when it starts the server). Uses the
# prefix's own reg.exe, so it is what a real installation leaves behind.
#
#   register_broker_stand_in.sh PREFIX BROKER_EXE [ARGUMENT...]
#   register_broker_stand_in.sh --unregister PREFIX
#
# BROKER_EXE is a Unix path; ARGUMENTs are passed on as given, so paths in
# them are Windows paths (for instance --record 'Z:\tmp\launched.log').
# The wine program is taken from $WINE (default: wine). The prefix must
# exist already (wineboot -i).
set -eu

clsid='{00377D6B-175B-4DAE-929C-BEF9ABC42529}'
wine=${WINE:-wine}

usage() {
  echo "usage: $0 PREFIX BROKER_EXE [ARGUMENT...] | $0 --unregister PREFIX" >&2
  exit 2
}

reg() {
  WINEPREFIX=$prefix WINEDEBUG=-all "$wine" reg "$@" >/dev/null
}

if [ "${1:-}" = "--unregister" ]; then
  [ $# -eq 2 ] || usage
  prefix=$2
  reg delete 'HKCR\Broker.Application' /f || true
  reg delete "HKCR\\CLSID\\$clsid" /f || true
  exit 0
fi

[ $# -ge 2 ] || usage
prefix=$1
exe=$2
shift 2
[ -d "$prefix/drive_c/windows/system32" ] || { echo "$0: $prefix is not an initialised Wine prefix" >&2; exit 1; }
[ -f "$exe" ] || { echo "$0: $exe does not exist" >&2; exit 1; }

exe_windows=$(WINEPREFIX=$prefix WINEDEBUG=-all "$wine" winepath -w "$(realpath "$exe")" | tr -d '\r')
command="\"$exe_windows\""
for argument in "$@"; do
  case $argument in
    *' '*|'') command="$command \"$argument\"" ;;
    *) command="$command $argument" ;;
  esac
done

reg add 'HKCR\Broker.Application' /ve /d 'Broker.Application (Tarvine stand-in)' /f
reg add 'HKCR\Broker.Application\CLSID' /ve /d "$clsid" /f
reg add "HKCR\\CLSID\\$clsid" /ve /d 'Broker.Application (Tarvine stand-in)' /f
reg add "HKCR\\CLSID\\$clsid\\ProgID" /ve /d 'Broker.Application' /f
reg add "HKCR\\CLSID\\$clsid\\LocalServer32" /ve /d "$command" /f
