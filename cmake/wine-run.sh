#!/bin/sh
# Runs one Windows program under Wine for the build and its tests:
#   wine-run.sh [--prefix DIR] PROGRAM [ARGS...]
# The prefix is the build's own (DIR, else $VELKOR_WINEPREFIX, else one under
# the temp folder), never the user's. It is made on first use; ctest runs tests
# in parallel, so making it is serialised with a lock and finished by a marker
# that is written only once the prefix is complete.
set -eu

prefix=${VELKOR_WINEPREFIX:-}
if [ "${1:-}" = "--prefix" ]; then
    prefix=$2
    shift 2
fi
if [ -z "$prefix" ]; then
    prefix=${TMPDIR:-/tmp}/velkor-wineprefix-$(id -u)
fi
if [ $# -eq 0 ]; then
    echo "usage: $0 [--prefix DIR] PROGRAM [ARGS...]" >&2
    exit 2
fi

wine=${VELKOR_WINE:-/usr/lib/wine/wine64}
if [ ! -x "$wine" ]; then
    wine=$(command -v wine64 || command -v wine || true)
fi
if [ -z "$wine" ]; then
    echo "wine-run.sh: no Wine loader found (apt-get install wine64)" >&2
    exit 2
fi
wineserver=$(dirname "$wine")/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver || echo wineserver)

# Headless and quiet: no display, no debug channels, and no offer to download
# Mono or Gecko (those dialogs would wait forever without a display).
export WINEPREFIX="$prefix"
export WINEDEBUG="${VELKOR_WINEDEBUG:--all}"
export WINEDLLOVERRIDES="mscoree,mshtml="
export DISPLAY=
unset WAYLAND_DISPLAY

marker="$prefix/.velkor-prefix-ready"
if [ ! -f "$marker" ]; then
    mkdir -p "$(dirname "$prefix")"
    (
        flock 9
        # Another run may have finished the prefix while this one waited.
        if [ ! -f "$marker" ]; then
            # A prefix without the marker may be left over from an interrupted
            # creation; wineboot -i completes one as well as it makes a new one.
            # Nothing is ever deleted here: the folder may not be ours.
            # Bounded: a prefix that cannot be made would otherwise hold the
            # lock, and every test waiting on it, until ctest gave up.
            timeout 240 "$wine" wineboot -i >"$prefix.log" 2>&1 || {
                echo "wine-run.sh: wineboot failed or timed out, see $prefix.log" >&2
                exit 1
            }
            # The registry reaches the disk only when the server exits.
            "$wineserver" -w
            touch "$marker"
        fi
    ) 9>"$prefix.lock"
fi

exec "$wine" "$@"
