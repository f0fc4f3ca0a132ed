#!/bin/bash
# Pages through the printer application as the kit must take them: the hairline page (40
# horizontal and 40 vertical one-pixel lines at even and odd places) at every media-type x
# print-quality x colour mode each sample model prints, at the job's resolution and at half and
# double it, every line found in the decoded planes within a dot of its place, and the same page
# in 1-bit black refused with the reason, nothing printed (PAPPL renders a 1-bit page again before
# the application sees it, and loses its lines there); ink, blank, ink
# and blank-only jobs feeding a sheet per page; damaged raster headers refused without the
# server's memory growing, the server serving on; and a media type added to a model's data alone
# showing in the printer's attributes.
# usage: jobs.sh APP MODELS CHECK DECODE
APP=$1 MODELS=$2 CHECK=$3 DECODE=$4 HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/lib.sh"

start_server jobs
paper=(media=custom_100x150mm)
raster() {  # raster XDPI YDPI TYPE PAGES: sets RASTER, made once
  RASTER=$WORK/$3-$1x$2-$4.pwg
  [ -s "$RASTER" ] || "$CHECK" raster "$RASTER" "$1" "$2" "$3" 10000 15000 "$4"
}
# hairlines MODEL XDPI YDPI TYPE PAGES ATTRS...: prints and checks one job
hairlines() {
  local model=$1 x=$2 y=$3 type=$4 pages=$5
  shift 5
  raster "$x" "$y" "$type" "$pages"
  print_with "$model" "$RASTER" image/pwg-raster "${paper[@]}" "$@"
  if [ "$JOB_STATE" != completed ]; then
    fail "$model $* from $type at $x x $y dpi ($pages): the job ended $JOB_STATE: $JOB_MESSAGE"
    return
  fi
  check "$model $* from $type at $x x $y dpi ($pages): $("$CHECK" hairlines "$JOB_FILE" "$MODELS" "$model.tbl" \
    "$x" "$y" "$pages" "${paper[@]}" "$@" 2>&1 | tail -1)" \
    "$CHECK" hairlines "$JOB_FILE" "$MODELS" "$model.tbl" "$x" "$y" "$pages" "${paper[@]}" "$@"
}

for model in vexo100 vexo900; do
  add_printer "$model" "$model"
  ipptool -tv "ipp://127.0.0.1:$PORT/ipp/print/$model" get-printer-attributes.test > "$WORK/$model.attrs" 2>&1 || true
  types=$(sed -n 's/^ *media-type-supported ([^)]*) = //p' "$WORK/$model.attrs" | tr , ' ')
  seen=" "
  for type in $types; do
    for quality in 3 4 5; do
      for mode in color monochrome; do
        attrs=(media-type="$type" print-quality="$quality" print-color-mode="$mode")
        plan=$("$CHECK" plan "$MODELS" "$model.tbl" "${paper[@]}" "${attrs[@]}")
        case $plan in ok*) ;; *) continue ;; esac
        res=$(sed 's/.* resolution=\([0-9]*\)x\([0-9]*\).*/\1 \2/' <<< "$plan")
        read -r x y <<< "$res"
        pixels=sgray_8
        [ "$mode" = color ] && pixels=srgb_8
        hairlines "$model" "$x" "$y" "$pixels" h "${attrs[@]}"
        # Half and double the job's resolution, and 1-bit pages, once per resolution.
        case $seen in *" $x/$y "*) continue ;; esac
        seen+="$x/$y "
        hairlines "$model" $((x / 2)) $((y / 2)) "$pixels" h "${attrs[@]}"
        hairlines "$model" $((x * 2)) $((y * 2)) "$pixels" h "${attrs[@]}"
        for r in "$x $y" "$((x / 2)) $((y / 2))" "$((x * 2)) $((y * 2))"; do
          read -r rx ry <<< "$r"
          raster "$rx" "$ry" black_1 h
          print_with "$model" "$RASTER" image/pwg-raster "${paper[@]}" "${attrs[@]}"
          what="$model ${attrs[*]} from black_1 at $rx x $ry dpi"
          check "$what is refused (${JOB_STATE:-no job}: $JOB_MESSAGE)" test "$JOB_STATE" = aborted -a \
            ! -s "$JOB_FILE" -a "${JOB_MESSAGE#*raster type the printer takes}" != "$JOB_MESSAGE"
        done
      done
    done
  done
done

# A blank page is a page: ink, blank, ink gives three sheets, each page where it belongs; a blank
# page alone one sheet.
for pages in hbh b bb; do
  hairlines vexo100 720 360 sgray_8 "$pages" media-type=stationery print-quality=4
  check "PAPPL counted $pages as ${#pages} impressions" \
    grep -q "\[Job $JOB_ID\] .*job-impressions-completed=${#pages}\.$" "$SERVER_STATE/log"
done

# Damaged headers: each refused with the kit's reason, the server's peak memory staying near what
# a good page took, and a good job printing afterwards. Offsets in the file: the 4-byte sync word,
# then the header's HWResolution at 276, cupsWidth at 372, cupsHeight at 376, cupsBytesPerLine at
# 392.
patch_u32() {  # patch_u32 FILE OFFSET VALUE: a big-endian 32-bit header field
  printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($3 >> 24 & 255)) $(($3 >> 16 & 255)) $(($3 >> 8 & 255)) $(($3 & 255)))" |
    dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}
peak_kb() { awk '/^VmHWM:/ { print $2 }' "/proc/$SERVER_PID/status"; }
raster 720 360 sgray_8 h
good=$RASTER
print_with vexo100 "$good" image/pwg-raster "${paper[@]}"
check "a good page prints first" test "$JOB_STATE" = completed
before=$(peak_kb)
#      name             offset:value ...
# The first ones reach the application, which hands them to the kit; libcups itself refuses the
# last three while PAPPL reads them (a line of 2 GB it allocates there first), and PAPPL aborts the
# job before the application sees a page.
damages=(
  "huge-width       280:720 284:360 376:50000000 396:50000000"
  "huge-height      380:2000000000"
  "1dpi             280:1 284:1"
  "100000dpi        280:100000 284:100000"
  "wide-at-72dpi    280:72 284:72 376:50000000 396:50000000"
  "zero-width       376:0 396:0"
  "zero-height      380:0"
  "huge-both        376:2000000000 396:2000000000 380:2000000000"
)
for d in "${damages[@]}"; do
  if [ "$d" = "${damages[5]}" ]; then
    after=$(peak_kb)
    echo "server peak memory: $before kB after a good page, $after kB after the headers the kit refused"
    # A few MB go to the sanitizer's quarantine and to the line buffer libcups allocates for a
    # header's width; a buffer sized from a header before the kit's check would cost 150 MB here.
    check "the server's peak memory grew by less than 64 MiB ($((after - before)) kB)" \
      test $((after - before)) -lt 65536
  fi
  read -r name fields <<< "$d"
  cp "$good" "$WORK/bad-$name.pwg"
  for f in $fields; do patch_u32 "$WORK/bad-$name.pwg" "${f%:*}" "${f#*:}"; done
  print_with vexo100 "$WORK/bad-$name.pwg" image/pwg-raster "${paper[@]}"
  check "the $name header is refused (${JOB_STATE:-no job}: $JOB_MESSAGE)" \
    test "$JOB_STATE" = aborted -o "$JOB_STATE" = canceled
  check "and nothing reaches the device" test ! -s "$JOB_FILE"
  echo "server peak memory after $name: $(peak_kb) kB"
done
print_with vexo100 "$good" image/pwg-raster "${paper[@]}"
check "the server still prints a good job" test "$JOB_STATE" = completed

# A media type added to a model's data alone: the printer of that model lists it, and prints on
# it as the kit plans.
if [ -n "${VEXO_MEDIA_FIXTURE_DIR:-}" ]; then
  types() { "$CHECK" caps "$1" "$2" | sed -n 's/^media-type-supported = //p' | tr , '\n' | sort; }
  card=$(comm -13 <(types "$MODELS" vexo100.tbl) <(types "$VEXO_MEDIA_FIXTURE_DIR" vexo100card.tbl) | head -1)
  check "the kit finds the added media type ($card)" test -n "$card"
  MODELS=$VEXO_MEDIA_FIXTURE_DIR
  start_server card
  add_printer card vexo100card
  ipptool -tv "ipp://127.0.0.1:$PORT/ipp/print/card" get-printer-attributes.test > "$WORK/card.attrs" 2>&1 || true
  check "the model's own new media type ($card) is in media-type-supported" \
    grep -q "^ *media-type-supported ([^)]*) = .*\b$card\b" "$WORK/card.attrs"
  "$CHECK" caps "$MODELS" vexo100card.tbl > "$WORK/card.caps"
  check "and the lists are the kit's" test "$(sed -n 's/^ *media-type-supported ([^)]*) = //p' "$WORK/card.attrs")" = \
    "$(sed -n 's/^media-type-supported = //p' "$WORK/card.caps")"
  plan=$("$CHECK" plan "$MODELS" vexo100card.tbl media-type="$card" "${paper[@]}")
  res=$(sed 's/.* resolution=\([0-9]*\)x\([0-9]*\).*/\1 \2/' <<< "$plan")
  read -r x y <<< "$res"
  raster "$x" "$y" sgray_8 h
  print_with card "$RASTER" image/pwg-raster media-type="$card" "${paper[@]}"
  check "a job on it prints as the kit plans it (${plan#ok })" \
    "$CHECK" stream "$MODELS" vexo100card.tbl "$RASTER" "$JOB_FILE" media-type="$card" "${paper[@]}"
else
  fail "no data-only media fixture (VEXO_MEDIA_FIXTURE_DIR)"
fi

finish
