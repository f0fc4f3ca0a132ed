#!/bin/bash
# The table of job requests every front end plans alike (tests/common/plan_requests.txt), through
# the printer application: for every row with an IPP column a Print-Job of a PWG raster with those
# attributes and no others. Where the kit's plan prints the row, the job completes and its device
# file is the kit's own stream for that plan (so the same combination, resolution and planes);
# where the plan refuses it, the job is aborted with the kit's message. A value PAPPL does not list
# (a resolution beyond the four it keeps, a size outside the model's) PAPPL leaves out of the job
# before the application sees it; such rows are named and not run.
# usage: plans.sh APP MODELS CHECK DECODE TABLE
APP=$1 MODELS=$2 CHECK=$3 TABLE=$5 HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/lib.sh"

start_server plans
for m in vexo100 vexo900; do
  add_printer "$m" "$m"
  ipptool -tv "ipp://127.0.0.1:$PORT/ipp/print/$m" get-printer-attributes.test > "$WORK/$m.attrs" 2>&1 || true
done
listed() {  # listed MODEL ATTRIBUTE: its values, one a line
  sed -n "s/^ *$2 ([^)]*) = //p" "$WORK/$1.attrs" | tr , '\n'
}
# Whether PAPPL takes a media size: a listed name, or a custom one within the listed range.
size_listed() {  # size_listed MODEL NAME
  listed "$1" media-supported | grep -qx "$2" && return 0
  [[ $2 =~ ^custom_([0-9.]+)x([0-9.]+)mm$ ]] || return 1
  local w=${BASH_REMATCH[1]} h=${BASH_REMATCH[2]} lo hi
  lo=$(listed "$1" media-supported | sed -n 's/^custom_min_\([0-9.]*\)x\([0-9.]*\)mm$/\1 \2/p')
  hi=$(listed "$1" media-supported | sed -n 's/^custom_max_\([0-9.]*\)x\([0-9.]*\)mm$/\1 \2/p')
  [ -n "$lo" ] && [ -n "$hi" ] || return 1
  read -r lw lh <<< "$lo"
  read -r hw hh <<< "$hi"
  [ "$(echo "$w >= $lw && $w <= $hw && $h >= $lh && $h <= $hh" | bc -l)" = 1 ]
}
# The reason PAPPL leaves a request's value out, empty when it leaves none.
unsaid() {  # unsaid MODEL NAME=VALUE...
  local model=$1 pair
  shift
  for pair in "$@"; do
    case $pair in
      printer-resolution=*)  # ipptool writes 720x720dpi as 720dpi
        listed "$model" printer-resolution-supported | grep -qx "$(sed 's/^\([0-9]*\)x\1dpi$/\1dpi/' <<< "${pair#*=}")" ||
          { echo "${pair#*=} is not among the resolutions PAPPL lists"; return; } ;;
      media=*) size_listed "$model" "${pair#*=}" || { echo "PAPPL does not list ${pair#*=}"; return; } ;;
    esac
  done
}

# One PWG raster per resolution and paper, made once: the hairline page, in 8-bit grey.
raster_for() {  # raster_for XDPI YDPI WIDTH HEIGHT: sets RASTER
  RASTER=$WORK/page-$1x$2-$3x$4.pwg
  [ -s "$RASTER" ] || "$CHECK" raster "$RASTER" "$1" "$2" sgray_8 "$3" "$4" h
}
raster_for 720 360 21000 29700
default_raster=$RASTER

rows=0 unsayable=()
while IFS='|' read -r model ipp ppd options; do
  model=$(echo "$model" | tr -d ' ')
  case $model in ''|'#'*) continue ;; esac
  ipp=$(echo "$ipp" | sed 's/^ *//; s/ *$//')
  [ "$ipp" = - ] && continue
  read -ra attrs <<< "$ipp"
  rows=$((rows + 1))
  what="$model [${ipp:-defaults}]"
  reason=$(unsaid "$model" "${attrs[@]}")
  if [ -n "$reason" ]; then
    unsayable+=("$what: $reason")
    continue
  fi
  want=$("$CHECK" plan "$MODELS" "$model.tbl" "${attrs[@]}")
  case $want in
    ok*)
      res=$(sed 's/.* resolution=\([0-9]*x[0-9]*\).*/\1/' <<< "$want")
      size=$(sed 's/.* size=\([0-9]*x[0-9]*\).*/\1/' <<< "$want")
      raster_for "${res%x*}" "${res#*x}" "${size%x*}" "${size#*x}"
      print_with "$model" "$RASTER" image/pwg-raster "${attrs[@]}"
      if [ "$JOB_STATE" != completed ]; then
        fail "$what prints as the kit plans it (${want#ok }), but the job ended $JOB_STATE: $JOB_MESSAGE"
        continue
      fi
      check "$what prints as the kit plans it (${want#ok })" \
        "$CHECK" stream "$MODELS" "$model.tbl" "$RASTER" "$JOB_FILE" "${attrs[@]}"
      ;;
    refused*)
      print_with "$model" "$default_raster" image/pwg-raster "${attrs[@]}"
      check "$what is refused as the kit refuses it (${want#refused }; the job: $JOB_STATE)" \
        test "$JOB_STATE" = aborted -a "$want" = "${want%%:*}: $JOB_MESSAGE" -a ! -s "$JOB_FILE"
      ;;
    *) fail "$what: the kit's plan answers $want" ;;
  esac
done < "$TABLE"
check "the table has rows for the printer application ($rows)" test "$rows" -gt 40
for u in "${unsayable[@]}"; do echo "not said through PAPPL: $u"; done
finish
