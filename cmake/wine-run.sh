#!/bin/sh
# Runs one Windows program under Wine for the build and its tests:
#   wine-run.sh [--prefix DIR] PROGRAM [ARGS...]
#   wine-run.sh [--prefix DIR] --session
# The prefix is the build's own (DIR, else $VELKOR_WINEPREFIX, else one under
# the temp folder), never the user's. It is made on first use; ctest runs tests
# in parallel, so making it is serialised with a lock and finished by a marker
# that is written only once the prefix is complete.
#
# --session makes the prefix and starts its wineserver for a run of tests,
# --end-session stops it again (ctest's fixture windows.prefix.session, which
# every Wine test requires). Left to itself the server quits three seconds
# after the last program ends, and a program that starts while it shuts down,
# or while several programs at once start a new one, can fail before it runs
# a line of its own. The session's server lives until --end-session, or ten
# minutes after its last program should the run be cut short.
set -eu

prefix=${VELKOR_WINEPREFIX:-}
if [ "${1:-}" = "--prefix" ]; then
    prefix=$2
    shift 2
fi
session=no
case "${1:-}" in
--session) session=start; shift ;;
--end-session) session=end; shift ;;
esac
if [ -z "$prefix" ]; then
    prefix=${TMPDIR:-/tmp}/velkor-wineprefix-$(id -u)
fi
if [ $# -eq 0 ] && [ $session = no ]; then
    echo "usage: $0 [--prefix DIR] PROGRAM [ARGS...] | --session | --end-session" >&2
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

# The session's server, when one is still running: stopped and waited for.
# Only a wineserver of this prefix is ever stopped, whatever the file says.
server_pid="$prefix.server-pid"
in_prefix() {
    tr '\0' '\n' <"/proc/$1/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$prefix"
}
is_session_server() {
    grep -qs wineserver "/proc/$1/cmdline" && in_prefix "$1"
}
stop_session_server() {
    pid=$(cat "$server_pid" 2>/dev/null || true)
    if [ -n "$pid" ] && is_session_server "$pid"; then
        # Its programs first (the session's services among them): without
        # their server they would linger.
        "$wineserver" -k >/dev/null 2>&1 || true
        kill -TERM "$pid" 2>/dev/null || true
        for _ in $(seq 300); do
            is_session_server "$pid" || break
            sleep 0.1
        done
    fi
    rm -f "$server_pid"
    # A server that crashed takes no -k: the prefix's services it leaves
    # would run on for good. They are found by the prefix in their
    # environment, like the server.
    for pid in $(pgrep -f '^C:\\windows\\' || true); do
        if in_prefix "$pid"; then
            kill -KILL "$pid" 2>/dev/null || true
        fi
    done
}

if [ $session = end ]; then
    stop_session_server
    exit 0
fi

if [ $session = start ]; then
    (
        flock 9
        stop_session_server
        # A server started outside a session (by a build step, a program run
        # by hand, or a test outside the fixture) keeps its three-second
        # lifetime and refuses a second server: let it end first, and try
        # again should another have started in the meantime.
        # Started by hand, the server returns once it takes connections. It
        # is kept from ctest's pipes (ctest would wait for them) and from the
        # lock, and found by its prefix for --end-session.
        for attempt in 1 2 3 4 5; do
            "$wineserver" -w
            if "$wineserver" -p600 </dev/null >>"$prefix.log" 2>&1 9>&-; then
                break
            fi
            echo "wine-run.sh: the session's wineserver did not start (attempt $attempt)" >>"$prefix.log"
            [ "$attempt" -lt 5 ] || { echo "wine-run.sh: no wineserver for the session, see $prefix.log" >&2; exit 1; }
            sleep 1
        done
        for pid in $(pgrep -x wineserver64; pgrep -x wineserver); do
            if is_session_server "$pid"; then
                echo "$pid" >"$server_pid"
                break
            fi
        done
        # The first program starts the session's own services; later ones
        # then find them running. They must hold neither the lock nor ctest's
        # pipes.
        "$wine" reg query 'HKCU\Software\Wine' </dev/null >>"$prefix.log" 2>&1 9>&-
    ) 9>"$prefix.lock"
    exit 0
fi

exec "$wine" "$@"
