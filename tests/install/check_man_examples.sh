#!/bin/bash
# Runs the command examples of a manual page (the literal blocks of its EXAMPLE or EXAMPLES
# section, a line at a time, in WORK_DIR) with the programs found on PATH, and checks what they
# show: every line succeeds, and a preview that a vexo-decode line draws is the one of the depths
# the stream was printed with. The stream does not carry those depths, so an example that
# decodes at others draws a wrong picture without a word. They are the ones vexo-print reports
# for the page; a line of the kit manual's program (./print-png IMAGE OUT MODEL SETTINGS) must
# write the same stream as vexo-print with those settings, whose report gives them.
# Lines that start with "cc " are left to the caller, which builds the program with its own flags.
# Environment: VEXO_EXAMPLE_SECTION, the section's title (a regular expression; default EXAMPLE
# or EXAMPLES); VEXO_EXAMPLE_BUILD=1 writes each program of the section to NAME.c (NAME from its
# first comment, "/* NAME: ..."), checks that it has at most VEXO_EXAMPLE_MAX_LINES lines of code
# (default 50) and runs the "cc " lines too; VEXO_MAN_MODELDIR and VEXO_MAN_PPDDIR stand for
# @MODELDIR@ and @PPDDIR@. A line of the filter example (./raster-filter ... > OUT) must write the
# same stream as rastertovexo given the same line.
# usage: check_man_examples.sh PAGE.scd WORK_DIR [BIN_DIR...]   (BIN_DIRs go before PATH)
set -euo pipefail
page=$1 work=$2
shift 2
for dir in "$@"; do PATH="$dir:$PATH"; done
export PATH
# The two libraries carry the support module each, with its exported data; an instrumented build
# would report those as one-definition violations.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_odr_violation=0"
fail() { echo "FAIL: ${page##*/}: $*"; exit 1; }
mkdir -p "$work" && cd "$work"

section=${VEXO_EXAMPLE_SECTION:-EXAMPLES?}
unescape() { sed 's/\\\(.\)/\1/g; s|@MODELDIR@|'"${VEXO_MAN_MODELDIR:-@MODELDIR@}"'|g; s|@PPDDIR@|'"${VEXO_MAN_PPDDIR:-@PPDDIR@}"'|g'; }
# The blocks of the section, scdoc's escapes undone; a block that starts with a C comment is a
# program's source, not commands.
blocks() {  # 1: the commands, 0: the programs' sources
  awk -v want="$1" -v title="^# ${section}$" '/^# / {on = ($0 ~ title)}
      on && /^```$/ {inside = !inside; first = inside; source = 0; next}
      on && inside {if (first && /^\/\*/) source = 1; first = 0; if (source != want) print}' "$page" | unescape
}
mapfile -t lines < <(blocks 1)
[ ${#lines[@]} -gt 0 ] || fail "no example"
if [ "${VEXO_EXAMPLE_BUILD:-0}" = 1 ]; then
  blocks 0 | awk '/^\/\* [a-z0-9-]*: / && !name {name = $2; sub(/:$/, "", name)}
                  name {print > (name ".c")}'
  for source in *.c; do
    code=$(awk '/^[[:space:]]*\/\*/ {comment = 1} comment {if ($0 ~ /\*\//) comment = 0; next}
                /^[[:space:]]*$/ {next} {n++} END {print n + 0}' "$source")
    echo "$source: $code lines of code"
    [ "$code" -le "${VEXO_EXAMPLE_MAX_LINES:-50}" ] || fail "$source has $code lines of code"
  done
fi

declare -A depths        # stream -> the bit depths it was printed with
reported() { sed -n 's/.*planes .* of \([0-9,]*\) bits.*/\1/p' "$1" | head -n 1; }
ran=0
for line in "${lines[@]}"; do
  if [ -z "$line" ] || { [[ $line == "cc "* ]] && [ "${VEXO_EXAMPLE_BUILD:-0}" != 1 ]; }; then continue; fi
  words=()
  eval "words=(${line%%[<>]*})"
  bash -c "$line" > line.out 2> line.err || { cat line.err; fail "'$line' fails"; }
  ran=$((ran + 1))
  if [[ $line == *./raster-filter* ]]; then
    out=$(sed -n 's/.*> *\([^ ]*\)$/\1/p' <<< "$line")
    reference=${line/.\/raster-filter/rastertovexo}
    bash -c "${reference% > *} > reference.prn" 2> reference.err || { cat reference.err; fail "rastertovexo as '$line'"; }
    cmp -s reference.prn "$out" || fail "'$line' writes another stream than rastertovexo"
    # The plan's planes, as the filter's DEBUG line lists them.
    depths[$out]=$(sed -n 's/.* planes \([a-z:0-9,-]*\), paper .*/\1/p' reference.err | head -n 1 |
                   tr ',' '\n' | sed 's/.*://' | paste -sd,)
  fi
  case ${words[0]} in
    vexo-print)
      for ((i = 1; i < ${#words[@]}; i++)); do
        [[ ${words[i]} == -o || ${words[i]} == --output ]] && depths[${words[i + 1]}]=$(reported line.err)
      done ;;
    ./print-png)
      # shellcheck disable=SC2046,SC2001
      vexo-print --model "${words[3]}" $(sed 's/\([a-z]*\)=/--\1 /g' <<< "${words[4]:-}") \
                 -o reference.prn "${words[1]}" 2> reference.err || { cat reference.err; fail "vexo-print as '$line'"; }
      cmp -s reference.prn "${words[2]}" || fail "'$line' writes another stream than vexo-print with its settings"
      depths[${words[2]}]=$(reported reference.err) ;;
    vexo-decode)
      stream=${words[-1]} prefix=
      for ((i = 1; i < ${#words[@]}; i++)); do [ "${words[i]}" = --png ] && prefix=${words[i + 1]}; done
      if [ -z "$prefix" ] || [ -z "${depths[$stream]:-}" ]; then continue; fi
      rm -f reference-page*.png
      vexo-decode -q --bits "${depths[$stream]}" --png reference "$stream" || fail "$stream does not decode"
      for picture in reference-page*.png; do
        cmp -s "$picture" "$prefix${picture#reference}" ||
          fail "'$line' draws ${prefix}${picture#reference} at other depths than $stream was printed with (${depths[$stream]} bits)"
      done ;;
  esac
done
echo "the ${ran} example lines of ${page##*/} run and show what they print"
