#!/bin/sh
# The layers include downwards only, and the frame offers the layers below
# it a service face they may call up into:
# - the frame's services (every file of addon/frame but the spine, startup.cpp,
#   and the trap handlers, traps.cpp) include neither the spine's header
#   addon/frame/startup.h nor the area;
# - nothing in the terminal, host-data or area layer includes startup.h;
# - status.h and messages.h, which every layer includes, bring in nothing
#   from the area or the host data;
# - the host data's data files (all of addon/hostdata but the screens named
#   below) include only platform/ and the headers of other data files;
# - the terminal layer includes, above itself, only addon/frame/frame.h;
# - the viewer program in console/ includes only platform/ and itself, and
#   nothing else includes console/.
# Prints every include that breaks a rule and exits 1; with --warn it only
# prints them.
cd "$(dirname "$0")/.." || exit 1
found=0
# The host-data files that are screens: they may also include the terminal
# and the frame's service face. Every other host-data file is a data file.
hostdata_screens='own_stats|name_search|roster_screen'

includes() {
    grep -H -n -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$@" 2>/dev/null
}
report() {
    if [ -n "$2" ]; then
        echo "$1:"
        echo "$2" | sed 's/^/  /'
        found=1
    fi
}
# rule: what it forbids, an extended regular expression for the included
# path that breaks it, the files it covers.
rule() {
    what=$1
    pattern=$2
    shift 2
    report "$what" "$(includes "$@" | grep -E "#[[:space:]]*include[[:space:]]*\"($pattern)\"")"
}
# only: what it forbids, an extended regular expression for the included
# paths that are allowed, the files it covers.
only() {
    what=$1
    pattern=$2
    shift 2
    report "$what" "$(includes "$@" | grep -v -E "#[[:space:]]*include[[:space:]]*\"($pattern)\"")"
}
sources() { find "$@" -name '*.cpp' -o -name '*.h' | sort; }

below_frame=$(sources addon/terminal addon/hostdata addon/area)
frame_services=$(sources addon/frame | grep -v -E '^addon/frame/(startup|traps)\.cpp$')
shared_frame_headers="addon/frame/status.h addon/frame/messages.h"
hostdata_data=$(sources addon/hostdata | grep -v -E "^addon/hostdata/($hostdata_screens)\.(cpp|h)$")
data_headers=$(echo "$hostdata_data" | sed -n 's|^addon/hostdata/\(.*\)\.h$|\1|p' | paste -s -d '|' -)
terminal=$(sources addon/terminal)
console=$(sources console)
not_console=$(sources addon setup platform demo bench tests)
if [ -z "$terminal" ] || [ -z "$below_frame" ] || [ -z "$frame_services" ] || [ -z "$hostdata_data" ] ||
    [ -z "$data_headers" ] || [ -z "$console" ]; then
    echo "no sources found under addon/ or console/: nothing was checked" >&2
    exit 1
fi
# shellcheck disable=SC2086
rule "a frame service includes the spine or the area" 'addon/frame/startup\.h|addon/area/[^"]*' $frame_services
# shellcheck disable=SC2086
rule "below the frame, the spine's header is included" 'addon/frame/startup\.h' $below_frame
# shellcheck disable=SC2086
rule "status.h or messages.h brings in the area or the host data" 'addon/(area|hostdata)/[^"]*' $shared_frame_headers
# shellcheck disable=SC2086
only "a host-data data file includes more than the platform and data headers" \
    "platform/[^\"]*|addon/hostdata/($data_headers)\\.h" $hostdata_data
# shellcheck disable=SC2086
only "the terminal layer includes more than frame.h above it" \
    'platform/[^"]*|addon/terminal/[^"]*|addon/frame/frame\.h' $terminal
# shellcheck disable=SC2086
rule "the viewer program includes more than the platform" '(addon|setup|demo|bench|tests)/[^"]*' $console
# shellcheck disable=SC2086
rule "outside the viewer program, console/ is included" 'console/[^"]*' $not_console
if [ "$found" = 1 ]; then
    [ "$1" = --warn ] && exit 0
    exit 1
fi
echo "includes go downwards only"
