#!/bin/bash
# Every call a public header declares has an entry in its manual page source (a line that starts
# with the call's prototype in bold, as "*int vexo_page_end(vexo_job \*job);*"), so that a call
# added to the interface without its contract in the manual fails here.
# usage: check_man_calls.sh HEADER PAGE.scd EXPORT_MACRO
set -euo pipefail
header=$1 page=$2 macro=$3
calls=$(grep -E "^$macro " "$header" | grep -oE '[a-z_][a-z_0-9]*\(' | tr -d '(' |
        grep -vE '^(void|int|unsigned|char|const|size_t)$' | sort -u)
[ -n "$calls" ] || { echo "FAIL: no $macro declarations in $header"; exit 1; }
status=0
for call in $calls; do
  grep -qE "^\*[^*]*[ *]$call\(" "$page" || { echo "FAIL: ${page##*/} has no entry for $call"; status=1; }
done
[ $status -eq 0 ] && echo "every one of the $(wc -w <<< "$calls") calls of ${header##*/} has an entry in ${page##*/}"
exit $status
