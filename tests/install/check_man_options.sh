#!/bin/bash
# Every option a program's --help lists has an entry in its manual page source (a line of the
# option list that starts with the option, as "*--roll*" or "*-q*, *--quiet*"; a mention in the
# synopsis is not enough), so that an option added to a program without a word in its page fails
# here.
# usage: check_man_options.sh MAN_SOURCE_DIR "PROGRAM[:SUBCOMMAND...]=PATH ..."
set -euo pipefail
man=$1 programs=$2
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_odr_violation=0"
status=0
for entry in $programs; do
  spec=${entry%%=*} path=${entry#*=}
  name=${spec%%:*}
  page=$(ls "$man/$name".[0-9].scd)
  # The program's own help and that of each subcommand named after it.
  helps=("")
  IFS=: read -ra parts <<< "$spec"
  for sub in "${parts[@]:1}"; do helps+=("$sub"); done
  for sub in "${helps[@]}"; do
    # shellcheck disable=SC2086
    help=$("$path" $sub --help 2>&1) || { echo "FAIL: $name $sub --help exits non-zero"; status=1; continue; }
    for option in $(grep -oE '(^|[ ,])--[a-z][a-z0-9-]*' <<< "$help" | sed 's/^[ ,]*//' | sort -u); do
      [ "$option" = --help ] && continue
      grep -vE "^\*$name\*" "$page" | grep -qE -- "^\*(-[a-z]\*, \*)?$option\*" || { echo "FAIL: $name${sub:+ $sub} takes $option, which ${page##*/} does not describe"; status=1; }
    done
  done
done
[ $status -eq 0 ] && echo "every option is described in its page"
exit $status
