#!/bin/sh
# Starts the real console on a virtual X display and saves a picture of it:
#   scripts/screenshot.sh [build-dir] [output.png]
# Defaults: build directory build/main, output docs/screenshots/console.png.
# Needs xvfb (xvfb-run, Xvfb), xauth, imagemagick (import), fonts-liberation2 and
# fonts-noto-cjk.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/main}
out=${2:-$root/docs/screenshots/console.png}
exe="$build/bin/tarkel_demo"
[ -x "$exe" ] || { echo "screenshot: $exe not built" >&2; exit 1; }
for tool in xvfb-run import; do
    command -v "$tool" >/dev/null || { echo "screenshot: $tool missing (apt-get install xvfb xauth imagemagick)" >&2; exit 1; }
done
mkdir -p "$(dirname "$out")"

# The console probes COM1..COM30 at start; an empty port directory keeps that
# quick and away from real serial lines. The library's own log goes to a
# scratch folder too. Both are removed afterwards.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT INT TERM
mkdir -p "$scratch/ports" "$scratch/home"

TARKEL_PORT_DIR="$scratch/ports" HOME="$scratch/home" XDG_STATE_HOME="$scratch/home" \
xvfb-run -a -s "-screen 0 1280x1024x24" sh -c '
    "$1" & pid=$!
    # Wait until the console window is mapped (at most ten seconds).
    tries=0
    while [ $tries -lt 50 ] && ! xwininfo -root -tree 2>/dev/null | grep -q "tarkel"; do
        sleep 0.2; tries=$((tries + 1))
    done
    sleep 1
    import -window root "$2.full.png"
    kill "$pid"; wait "$pid" 2>/dev/null || true
' sh "$exe" "$out"

# Keep only the console: trim the empty screen around it.
convert "$out.full.png" -trim +repage "$out"
rm -f "$out.full.png"
echo "screenshot: $out"
