#!/bin/bash
# Every option a program's --help lists has an entry in its manual page source, so that an option
# added to a program without a word in its page fails here. Options are "--long" flags and the
# "name=VALUE" settings of -o; an entry is a line of an option list (it starts, after any tabs,
# with a bold term) that names the option in bold, as "*--roll*", "*-q*, *--quiet*" or
# "*server-port=*_N_". A mention in the synopsis is not enough.
# usage: check_man_options.sh MAN_SOURCE_DIR "PROGRAM[:SUBCOMMAND...]=PATH ..."
set -euo pipefail
man=$1 programs=$2
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_odr_violation=0"
status=0
for entry in $programs; do
  program=${entry%%=*} path=${entry#*=}
  name=${program%%:*}
  page=$(ls "$man/$name".[0-9].scd)
  entries=$(grep -E $'^\t*\\*' "$page" | grep -vE "^\\*$name\\*")
  # The program's own help and that of each subcommand named after it.
  helps=("")
  IFS=: read -ra parts <<< "$program"
  for sub in "${parts[@]:1}"; do helps+=("$sub"); done
  for sub in "${helps[@]}"; do
    # shellcheck disable=SC2086
    help=$("$path" $sub --help 2>&1) || { echo "FAIL: $name $sub --help exits non-zero"; status=1; continue; }
    options=$(grep -oE '(^|[ ,(])(--[a-z][a-z0-9-]*|[a-z][a-z0-9-]*=)' <<< "$help" | sed 's/^[ ,(]*//' | sort -u)
    for option in $options; do
      [ "$option" = --help ] && continue
      grep -qF -- "*$option*" <<< "$entries" ||
        { echo "FAIL: $name${sub:+ $sub} takes $option, which ${page##*/} does not describe"; status=1; }
    done
  done
done
[ $status -eq 0 ] && echo "every option is described in its page"
exit $status
