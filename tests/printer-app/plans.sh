#!/bin/bash
# The table of job requests every front end plans alike (tests/common/plan_requests.txt), through
# the printer application: for every row with an IPP column a Print-Job of a PWG raster with those
# attributes and no others. Where the kit's plan prints the row, the job completes and its device
# file is the kit's own stream for that plan (so the same combination, resolution and planes);
# where the plan refuses it, the job is aborted with the kit's message. That holds for values PAPPL
# does not list too (a resolution beyond the four it keeps, a size outside the model's), which PAPPL
# leaves out of the job: the application hands the kit what the client asked all the same.
# usage: plans.sh APP MODELS CHECK DECODE TABLE
APP=$1 MODELS=$2 CHECK=$3 TABLE=$5 HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/lib.sh"

start_server plans
for m in vexo100 vexo900; do add_printer "$m" "$m"; done
# One PWG raster per resolution and paper, made once: the hairline page, in 8-bit grey.
raster_for() {  # raster_for XDPI YDPI WIDTH HEIGHT: sets RASTER
  RASTER=$WORK/page-$1x$2-$3x$4.pwg
  [ -s "$RASTER" ] || "$CHECK" raster "$RASTER" "$1" "$2" sgray_8 "$3" "$4" h
}
raster_for 720 360 21000 29700
default_raster=$RASTER

rows=0
while IFS='|' read -r model ipp ppd options; do
  model=$(echo "$model" | tr -d ' ')
  case $model in ''|'#'*) continue ;; esac
  ipp=$(echo "$ipp" | sed 's/^ *//; s/ *$//')
  [ "$ipp" = - ] && continue
  read -ra attrs <<< "$ipp"
  rows=$((rows + 1))
  what="$model [${ipp:-defaults}]"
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
finish
