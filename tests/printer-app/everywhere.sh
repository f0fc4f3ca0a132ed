#!/bin/bash
# The IPP Everywhere test file that cups-ipp-utils installs (with the IPP/1.1 and 2.0 files it
# includes), run against a printer of the vexo900 sample model with the documents it asks for made
# here: PWG raster samples at each resolution and type the printer lists, PDF, PostScript and JPEG.
# Tests of resolutions and raster types the printer does not list are skipped by the file itself.
# Two tests cannot pass and are checked to fail on exactly what is known:
# - the file's first test, on overrides-supported: the printer takes no "overrides" and does not
#   claim to; since ipptool stops a file at its first failure, a second run without those two
#   lines runs the sample tests;
# - the IPP/1.1 file's "Print-Job with job-hold-until": PAPPL 1.3 holds the job but leaves
#   job-state-reasons out of its Print-Job response.
# The IPP/1.1 and 2.0 files run on their own after the samples have printed: PAPPL 1.3 can
# process one of their Create-Job and Send-Document jobs twice at once, and the second run's end
# closes the device under whatever job prints then, so only their answers are checked.
# Every other test must pass or be skipped, and every sample job must have completed.
# usage: everywhere.sh APP MODELS CHECK DECODE
APP=$1 MODELS=$2 DECODE=$4 HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/lib.sh"

start_server everywhere
add_printer p vexo900
uri=ipp://127.0.0.1:$PORT/ipp/print/p
ipptool -tv "$uri" get-printer-attributes.test > "$WORK/attrs" 2>&1 || true
resolutions=$(sed -n 's/^ *pwg-raster-document-resolution-supported ([^)]*) = //p' "$WORK/attrs" | tr , ' ')
types=$(sed -n 's/^ *pwg-raster-document-type-supported ([^)]*) = //p' "$WORK/attrs" | tr , ' ' | tr _ -)
pairs=()
for r in $resolutions; do
  case $r in *x*) continue ;; esac  # the samples are square
  for t in $types; do pairs+=("${r%dpi}:$t"); done
done
check "the printer lists raster samples to print (${pairs[*]})" test ${#pairs[@]} -gt 0
docs=$WORK/docs
mkdir -p "$docs"
bash "$HERE/make-documents.sh" "$docs" "${pairs[@]}"
cp /usr/share/cups/ipptool/ipp-everywhere.test /usr/share/cups/ipptool/ipp-1.1.test \
  /usr/share/cups/ipptool/ipp-2.0.test "$docs/"
run() {  # run TESTFILE OUT
  (cd "$docs" && timeout 300 ipptool -c -t -T 30 -f onepage-a4.pdf -d filetype=application/pdf "$uri" "$1") > "$2" 2>&1 || true
}
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sPAPERSIZE=a4 -sOutputFile="$docs/onepage-a4.pdf" \
  -c "($docs/page.ps) run 1 page" -f 2>/dev/null

failures() { grep '\[FAIL\]' "$1" | sed 's/ *\[FAIL\]//; s/^ *//' | sort -u | tr '\n' ';'; }
# The samples: the file without the overrides expectations and without its IPP/1.1 and 2.0 part.
grep -v 'overrides-supported\|^INCLUDE "ipp-2.0.test"' "$docs/ipp-everywhere.test" > "$docs/samples.test"
run samples.test "$WORK/samples.out"
passed=$(grep -c '\[PASS\]' "$WORK/samples.out" || true)
skipped=$(grep -c '\[SKIP\]' "$WORK/samples.out" || true)
# Each resolution and type the printer lists has six sample documents: most of them must have run.
check "every sample test passes or is skipped ($passed passed, $skipped skipped)" \
  test -z "$(failures "$WORK/samples.out")" -a "$passed" -gt $((${#pairs[@]} * 6))
grep -q 'Print document-a4 @ 720dpi, srgb-8 *\[PASS\]' "$WORK/samples.out" && pass "the 720 dpi sRGB samples printed" ||
  fail "the 720 dpi sRGB samples printed"

# Jobs as "state<TAB>name" lines, one a job, from the Get-Jobs listing on standard input.
job_lines() {
  awk '/^ *job-id \(/ { if (id) print state "\t" name; id = $NF; name = ""; state = "" }
       /^ *job-name \(/ { sub(/^ *job-name \([^)]*\) = /, ""); name = $0 }
       /^ *job-state \(/ { state = $NF }
       END { if (id) print state "\t" name }'
}
jobs() { ipptool -t -T 30 -d which="$1" "$uri" "$HERE/jobs-done.test" 2>&1 | job_lines || true; }
queue_empties() {
  for _ in $(seq 600); do
    jobs not-completed | grep -q . || return 0
    sleep 0.5
  done
  return 1
}
check "the queue empties" queue_empties
jobs completed > "$WORK/jobs.tsv"
samples=$(grep -c . "$WORK/jobs.tsv" || true)
check "every sample job completed ($samples jobs)" test "$(grep -vc '^completed' "$WORK/jobs.tsv" || true)" = 0 -a "$samples" -ge $((${#pairs[@]} * 6))

# Then the file as installed, with its IPP/1.1 and 2.0 part.
run ipp-everywhere.test "$WORK/as-installed.out"
check "as installed, the two known tests fail ($(failures "$WORK/as-installed.out"))" \
  test "$(failures "$WORK/as-installed.out")" = \
  "PWG 5100.14 section 5.1/5.2 - Required Operations and Attributes;Print-Job with job-hold-until;"
check "on overrides-supported and job-state-reasons alone ($(grep -c '\[PASS\]' "$WORK/as-installed.out") passed)" \
  test "$(grep 'EXPECTED:' "$WORK/as-installed.out" | sed 's/^ *//' | sort -u | tr '\n' ';')" = \
  "EXPECTED: job-state-reasons;EXPECTED: overrides-supported;"

finish
