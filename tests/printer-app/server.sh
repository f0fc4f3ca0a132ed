#!/bin/bash
# The printer application as IPP clients see it: a server on a free loopback port with its own
# state folder, a printer for every sample model, the printer attributes against the kit's
# capability table, jobs in PWG raster, PNG and PDF whose device files decode to the kit's own
# planes, refused and malformed jobs, and shutting down by sub-command and by SIGTERM.
# usage: server.sh APP MODELS CHECK DECODE
APP=$1 MODELS=$2 CHECK=$3 DECODE=$4 HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/lib.sh"

start_server main
drivers=$(app drivers | awk '{print $1}')
check "one driver per sample model" test "$(echo $drivers)" = "vexo100 vexo100c vexo900"
for d in $drivers; do
  check "add a printer for $d" add_printer "$d" "$d"
done

# Printer attributes: the lists, defaults and margins the kit's table gives, in any order.
sorted() { tr , '\n' | sort | tr '\n' , ; }
for d in $drivers; do
  ipptool -tv "ipp://127.0.0.1:$PORT/ipp/print/$d" get-printer-attributes.test > "$WORK/$d.attrs" 2>&1 || true
  "$CHECK" caps "$MODELS" "$d.tbl" > "$WORK/$d.caps"
  for attr in printer-make-and-model media-supported media-type-supported printer-resolution-supported \
      print-color-mode-supported media-default print-quality-default print-color-mode-default \
      printer-resolution-default media-left-margin-supported media-right-margin-supported \
      media-top-margin-supported media-bottom-margin-supported; do
    want=$(sed -n "s/^$attr = //p" "$WORK/$d.caps")
    got=$(sed -n "s/^ *$attr ([^)]*) = //p" "$WORK/$d.attrs")
    check "$d $attr is the kit's ($want)" test "$(echo "$got" | sorted)" = "$(echo "$want" | sorted)"
  done
  check "$d takes PDF" grep -q 'document-format-supported.*application/pdf' "$WORK/$d.attrs"
done

# PWG raster at the resolution of plain paper at normal quality (720 x 360 on vexo100): the device
# file decodes and equals the kit's stream for the same raster, planes and bytes.
page_ps=$WORK/page.ps
printf '%s\n' '%!PS' '/Helvetica findfont 24 scalefont setfont 50 700 moveto (vexo) show' \
  '0 1 5 { /i exch def i 0.2 mul 1 i 0.2 mul sub 0.5 setrgbcolor 50 i 80 mul add 500 70 70 rectfill } for' \
  '0 1 49 { /i exch def i 49 div setgray 50 i 8 mul add 300 8 100 rectfill } for showpage' > "$page_ps"
raster() {  # raster OUT COLORSPACE RES [PAGES]
  gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pwgraster -dcupsColorSpace="$2" -dcupsBitsPerColor=8 -r"$3" \
    -sPAPERSIZE=a4 -dFIXEDMEDIA -sOutputFile="$1" -c "($page_ps) run" -f 2>/dev/null
}
raster "$WORK/srgb-720x360.pwg" 19 720x360
raster "$WORK/sgray-720x360.pwg" 18 720x360
raster "$WORK/srgb-720.pwg" 19 720
#   file                model    media-type          quality colour      state
cases=(
  "srgb-720x360.pwg    vexo100  stationery          4       color       completed"
  "sgray-720x360.pwg   vexo100  stationery          4       monochrome  completed"
  "srgb-720.pwg        vexo100  photographic-matte  4       color       completed"
  "srgb-720x360.pwg    vexo900  stationery          3       color       completed"
)
for c in "${cases[@]}"; do
  read -r file model type quality color state <<< "$c"
  print_job "$model" "$WORK/$file" image/pwg-raster "$type" "$quality" "$color" 21000 29700
  check "$file on $model as $type/$quality/$color ends $state ($JOB_STATE: $JOB_MESSAGE)" test "$JOB_STATE" = "$state"
  check "its device file equals the kit's stream" "$CHECK" stream "$MODELS" "$model.tbl" "$WORK/$file" "$JOB_FILE" \
    media-type="$type" print-quality="$quality" print-color-mode="$color" media=iso_a4_210x297mm
done

# A raster at another resolution than the job's is resampled, never refused: 720 dpi on plain.
print_job vexo100 "$WORK/srgb-720.pwg" image/pwg-raster stationery 4 color 21000 29700
check "a 720 dpi raster on plain normal (720 x 360) completes" test "$JOB_STATE" = completed
check "and decodes" "$DECODE" -q "$JOB_FILE"

# PNG, which PAPPL scales itself, and PDF through Ghostscript.
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r50 -sPAPERSIZE=a4 -sOutputFile="$WORK/page.png" "$page_ps" 2>/dev/null
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sPAPERSIZE=a4 -sOutputFile="$WORK/page.pdf" "$page_ps" 2>/dev/null
for doc in "page.png image/png" "page.pdf application/pdf"; do
  read -r file format <<< "$doc"
  print_job vexo100 "$WORK/$file" "$format" stationery 4 color 21000 29700
  check "$file completes ($JOB_STATE: $JOB_MESSAGE)" test "$JOB_STATE" = completed
  check "$file's device file decodes to one page" test "$("$DECODE" "$JOB_FILE" | grep -c '^page ')" = 1
done

# Refusals: a media type and quality the model does not print together, and malformed rasters.
print_job vexo100 "$WORK/srgb-720.pwg" image/pwg-raster photographic-matte 3 color 21000 29700
check "matte at draft is aborted" test "$JOB_STATE" = aborted
want=$("$CHECK" plan "$MODELS" vexo100.tbl media-type=photographic-matte print-quality=3 print-color-mode=color)
check "with the kit's message ($JOB_MESSAGE)" test "refused quality: $JOB_MESSAGE" = "$want"
check "and nothing reaches the device" test ! -s "$JOB_FILE"
patch_u32() {  # patch_u32 FILE OFFSET VALUE: a big-endian 32-bit header field
  printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($3 >> 24 & 255)) $(($3 >> 16 & 255)) $(($3 >> 8 & 255)) $(($3 & 255)))" |
    dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}
# Offsets in the file: the sync word, then cupsBitsPerColor at 384 and cupsColorSpace at 400.
cp "$WORK/srgb-720x360.pwg" "$WORK/bad-depth.pwg" && patch_u32 "$WORK/bad-depth.pwg" 388 5
cp "$WORK/srgb-720x360.pwg" "$WORK/bad-space.pwg" && patch_u32 "$WORK/bad-space.pwg" 404 7  # CMY
for bad in bad-depth.pwg bad-space.pwg; do
  print_job vexo100 "$WORK/$bad" image/pwg-raster stationery 4 color 21000 29700
  check "$bad is aborted ($JOB_MESSAGE)" test "$JOB_STATE" = aborted
done
print_job vexo100 "$WORK/srgb-720x360.pwg" image/pwg-raster stationery 4 color 21000 29700
check "the server prints the next job" test "$JOB_STATE" = completed

# The printers are kept in the state folder: shut down by sub-command, start again, stop by SIGTERM.
# A client's connection is still open when the server stops and ends just as it stops listening,
# as the shutdown sub-command's own does when that program ends: the server's threads for such
# connections outlive its main loop, and its exit status and sanitizer report show any harm.
exec 3<> "/dev/tcp/127.0.0.1/$PORT"
check "shutdown is accepted" app shutdown
deadline=$((SECONDS + 30))
for _ in $(seq 20000); do
  [ "$SECONDS" -lt "$deadline" ] && { : 4<> "/dev/tcp/127.0.0.1/$PORT"; } 2> /dev/null || break
done
exec 3<&-
check "the server stops on shutdown" stopped "$SERVER_PID"
status=0; wait "$SERVER_PID" || status=$?
check "with status 0 (it ended with $status)" test "$status" = 0
[ "$status" = 0 ] || show_server
rm -f "$SERVER_STATE/server-port"
start_server main
check "the printers come back" test "$(app printers | awk '{print $1}' | sort | tr '\n' ' ')" = "vexo100 vexo100c vexo900 "
kill -TERM "$SERVER_PID"
check "the server stops on SIGTERM" stopped "$SERVER_PID"
status=0; wait "$SERVER_PID" || status=$?
check "with status 0 (it ended with $status)" test "$status" = 0
[ "$status" = 0 ] || show_server
finish
