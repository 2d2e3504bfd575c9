#!/bin/sh
# The layers include downwards only: nothing in the terminal, host-data or
# area layer includes the spine's header (addon/frame/startup.h), and the
# terminal layer includes neither the host data nor the area. The viewer
# program in console/ includes only platform/ and itself, and nothing else
# includes console/. Prints every include that breaks this and exits 1;
# with --warn it only prints them.
cd "$(dirname "$0")/.."
found=0
# rule: what it forbids, the folders it covers, an extended regular
# expression for the included path.
rule() {
    what=$1
    pattern=$2
    shift 2
    hits=$(grep -n -E "^[[:space:]]*#[[:space:]]*include[[:space:]]*\"($pattern)\"" "$@" 2>/dev/null)
    if [ -n "$hits" ]; then
        echo "$what:"
        echo "$hits" | sed 's/^/  /'
        found=1
    fi
}
below_frame=$(find addon/terminal addon/hostdata addon/area -name '*.cpp' -o -name '*.h' | sort)
terminal=$(find addon/terminal -name '*.cpp' -o -name '*.h' | sort)
console=$(find console -name '*.cpp' -o -name '*.h' | sort)
not_console=$(find addon setup platform demo bench tests -name '*.cpp' -o -name '*.h' | sort)
if [ -z "$terminal" ] || [ -z "$below_frame" ] || [ -z "$console" ]; then
    echo "no sources found under addon/ or console/: nothing was checked" >&2
    exit 1
fi
# shellcheck disable=SC2086
rule "below the frame, the spine's header is included" 'addon/frame/startup\.h' $below_frame
# shellcheck disable=SC2086
rule "the terminal layer includes a higher layer" 'addon/(hostdata|area)/[^"]*' $terminal
# shellcheck disable=SC2086
rule "the viewer program includes more than the platform" '(addon|setup|demo|bench|tests)/[^"]*' $console
# shellcheck disable=SC2086
rule "outside the viewer program, console/ is included" 'console/[^"]*' $not_console
if [ "$found" = 1 ]; then
    [ "$1" = --warn ] && exit 0
    exit 1
fi
echo "includes go downwards only"
