#!/bin/bash
# Measures what the printer application adds to the host kit: the same A4 page of PWG raster
# (sRGB, 720 x 360 dpi, the vexo100 sample model's plain paper at normal quality) printed N times,
# once through the kit alone (printer-app-check kit: raster read, kit, stream written) and once as
# one N-page job through a private server on a free loopback port (from Print-Job to the job's
# completion, as ipptool sees it); and the server's peak resident memory after a 1-page and after a
# 100-page job, each in a server of its own.
# usage: bench/printer-app.sh [BUILD_DIR] [PAGES]   (default: build/bench, built plain if missing; 20)
set -euo pipefail
export LC_ALL=C
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/bench}
pages=${2:-20}
"$root/scripts/install-packages" cmake ninja-build g++ libpappl-dev cups-ipp-utils ghostscript bc
if [ ! -x "$build/printer-app/vexo-printer-app" ]; then
  cmake -G Ninja -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
fi
cmake --build "$build" --target vexo-printer-app printer-app-check vexo_sample_models > /dev/null
app=$build/printer-app/vexo-printer-app check=$build/tests/printer-app/printer-app-check models=$build/models

work=$(mktemp -d /tmp/vpa-bench.XXXXXX)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"' EXIT
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent

page() {  # page N OUT: N copies of the test page as one PWG raster file
  local body='/Helvetica findfont 24 scalefont setfont 50 700 moveto (vexo) show
    0 1 5 { /i exch def i 0.2 mul 1 i 0.2 mul sub 0.5 setrgbcolor 50 i 80 mul add 500 70 70 rectfill } for
    0 1 49 { /i exch def i 49 div setgray 50 i 8 mul add 300 8 100 rectfill } for showpage'
  gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pwgraster -dcupsColorSpace=19 -dcupsBitsPerColor=8 -r720x360 \
    -sPAPERSIZE=a4 -dFIXEDMEDIA -sOutputFile="$2" -c "1 1 $1 { pop $body } for" 2>/dev/null
}
now() { date +%s.%N; }

server() {  # server NAME: starts one; sets PORT, STATE, PID
  STATE=$work/$1
  mkdir -p "$STATE/dev"
  "$app" server -o state-directory="$STATE" -o model-directory="$models" -o listen-hostname=127.0.0.1 \
    -o server-options=no-tls -o log-level=warn -o log-file="$STATE/log" &
  PID=$!
  pids+=("$PID")
  for _ in $(seq 300); do [ -s "$STATE/server-port" ] && break; sleep 0.1; done
  PORT=$(cat "$STATE/server-port")
  "$app" add -o state-directory="$STATE" -o model-directory="$models" -d p -m vexo100 -v "file://$STATE/dev"
}
print() {  # print FILE: one job, waited for
  ipptool -T 600 -t -d filetype=image/pwg-raster -d mediatype=stationery -d quality=4 -d colormode=color \
    -d width=21000 -d height=29700 -d jobname=bench -f "$1" "ipp://127.0.0.1:$PORT/ipp/print/p" \
    "$root/tests/printer-app/print-and-wait.test" | grep -q 'job-state (enum) = completed'
}
stop() { "$app" shutdown -o state-directory="$STATE"; wait "$PID" || true; }
peak_kb() { awk '/^VmHWM:/ { print $2 }' "/proc/$1/status"; }

page "$pages" "$work/pages.pwg"
page 1 "$work/one.pwg"
page 100 "$work/hundred.pwg"

best() { sort -g | head -1; }
kit_times=() app_times=()
server speed
print "$work/one.pwg"  # warm the caches and the capability table
for run in 1 2 3; do
  t0=$(now)
  "$check" kit "$models" vexo100.tbl stationery 4 color iso_a4_210x297mm "$work/pages.pwg" "$work/kit.prn"
  t1=$(now)
  print "$work/pages.pwg"
  t2=$(now)
  kit_times+=("$(echo "$t1 - $t0" | bc -l)")
  app_times+=("$(echo "$t2 - $t1" | bc -l)")
done
stop
kit=$(printf '%s\n' "${kit_times[@]}" | best) app_t=$(printf '%s\n' "${app_times[@]}" | best)
printf 'speed, %d A4 pages at 720 x 360 dpi (best of 3):\n' "$pages"
printf '  kit alone       %.3f s (%.1f ms a page)\n' "$kit" "$(echo "$kit * 1000 / $pages" | bc -l)"
printf '  through the app %.3f s (%.1f ms a page)\n' "$app_t" "$(echo "$app_t * 1000 / $pages" | bc -l)"
printf '  the app adds    %+.1f %%\n' "$(echo "($app_t - $kit) * 100 / $kit" | bc -l)"

server one
print "$work/one.pwg"
one=$(peak_kb "$PID")
stop
server hundred
print "$work/hundred.pwg"
hundred=$(peak_kb "$PID")
stop
printf 'memory, peak resident size of the server:\n'
printf '  after a 1-page job   %d kB\n  after a 100-page job %d kB\n  ratio                %.2f\n' \
  "$one" "$hundred" "$(echo "$hundred / $one" | bc -l)"
