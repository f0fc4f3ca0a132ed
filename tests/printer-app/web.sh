#!/bin/bash
# The printer's web pages in a real browser: headless Chromium opens the printer's "Sent to
# printer" page and the page of one job, the test reads the DOM (model name, media list, the
# preview loaded whole and in the printable area's proportions), fetches the preview itself to see
# that it is a PNG, and keeps a screenshot of the job page (printer-app-job-page.png, in the
# folder the test runs in).
# usage: web.sh APP MODELS CHECK DECODE
APP=$1 MODELS=$2 CHECK=$3 HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/lib.sh"

start_server web
add_printer vexo100 vexo100
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pwgraster -dcupsColorSpace=19 -dcupsBitsPerColor=8 -r720x360 \
  -sPAPERSIZE=a4 -dFIXEDMEDIA -sOutputFile="$WORK/page.pwg" \
  -c '/Helvetica findfont 40 scalefont setfont 60 600 moveto (vexo) show 0 0 1 setrgbcolor 60 200 300 200 rectfill showpage' 2>/dev/null
print_job vexo100 "$WORK/page.pwg" image/pwg-raster stationery 4 color 21000 29700
check "the job completes" test "$JOB_STATE" = completed

# Chromium is kept to this server: no proxy, no look-ups of other names, no background traffic.
browser() {
  timeout 60 chromium --headless --no-sandbox --disable-gpu --no-first-run --disable-sync \
    --disable-background-networking --disable-component-update --disable-default-apps --disable-extensions \
    --no-proxy-server --host-resolver-rules="MAP * ~NOTFOUND, EXCLUDE 127.0.0.1" \
    --user-data-dir="$WORK/chromium" --virtual-time-budget=1500 "$@" 2>> "$WORK/chromium.log"
}
base=http://127.0.0.1:$PORT/vexo100
browser --dump-dom "$base/sent" > "$WORK/sent.html" || true
model=$("$CHECK" caps "$MODELS" vexo100.tbl | sed -n 's/^printer-make-and-model = //p')
check "the page names the model ($model)" grep -qF "<td id=\"vexo-model\">$model</td>" "$WORK/sent.html"
for size in iso_a4_210x297mm na_letter_8.5x11in; do
  check "the media list holds $size" grep -q "<li>$size " "$WORK/sent.html"
done
check "the job is listed with its settings" grep -q "data-job=\"$JOB_ID\".*720 x 360 dpi" "$WORK/sent.html"
browser --dump-dom "$base/" > "$WORK/printer.html" || true
check "the printer's own page links to it" grep -q 'href="/vexo100/sent"' "$WORK/printer.html"

browser --dump-dom "$base/sent?job=$JOB_ID" > "$WORK/job.html" || true
natural=$(grep -o 'data-natural="[0-9]*x[0-9]*"' "$WORK/job.html" | head -1 | tr -dc '0-9x')
check "the job page's preview loaded ($natural)" test -n "$natural"
# A4 on the sample model prints 203.2 x 281.3 mm (margins 3.4, 3.0, 3.4, 12.7): the preview keeps that.
w=${natural%x*} h=${natural#*x}
check "in the printable area's proportions" test $((w * 28130 / h)) -ge 20220 -a $((w * 28130 / h)) -le 20420

exec 3<> "/dev/tcp/127.0.0.1/$PORT"
printf 'GET /vexo100/sent.png?job=%s HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n' "$JOB_ID" >&3
timeout 10 cat <&3 > "$WORK/preview.http" || true
exec 3<&-
check "the preview is served as image/png" grep -aqi '^Content-Type: image/png' "$WORK/preview.http"
check "and is a PNG" sh -c "tr -d '\r' < '$WORK/preview.http' | sed -n '/^$/,\$p' | head -c 9 | tail -c 8 | grep -aq PNG"

browser --hide-scrollbars --window-size=1000,1400 --screenshot="$PWD/printer-app-job-page.png" "$base/sent?job=$JOB_ID" || true
check "a screenshot of the job page is kept" test -s "$PWD/printer-app-job-page.png"
finish
