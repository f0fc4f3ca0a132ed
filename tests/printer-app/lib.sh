# Shared by the printer application's tests: a private server on a free 127.0.0.1 port with its
# own state and spool folders, helpers to print through ipptool, and a trap that stops every
# process the test started, whatever way the test ends.
# Expects: APP (the program), MODELS (the sample model folder), HERE (this folder).
set -euo pipefail
export LC_ALL=C

WORK=$(mktemp -d "${TMPDIR:-/tmp}/vpa.XXXXXX")
STARTED=()  # process ids to stop at the end
PASSED=0 FAILED=0

# No D-Bus: the server must not announce itself on any network.
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent
# PAPPL's main loop and libcups keep small allocations until exit; only those are not leaks of ours.
printf 'leak:libpappl.so\nleak:libcups.so\nleak:libgnutls.so\nleak:libavahi\n' > "$WORK/lsan.supp"
export LSAN_OPTIONS="suppressions=$WORK/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

cleanup() {
  local pid
  for pid in "${STARTED[@]}"; do
    kill -TERM "$pid" 2>/dev/null || true
  done
  for pid in "${STARTED[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
  done
  if [ "${KEEP_WORK:-}" = "" ]; then rm -rf "$WORK"; else echo "kept $WORK"; fi
}
trap cleanup EXIT

pass() { PASSED=$((PASSED + 1)); echo "ok: $*"; }
fail() { FAILED=$((FAILED + 1)); echo "FAILED: $*"; }
check() {  # check DESCRIPTION COMMAND...
  local what=$1; shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}
finish() {
  echo "$PASSED passed, $FAILED failed"
  [ "$FAILED" -eq 0 ]
}

# Waits up to $2 tenths of a second for file $1 to exist.
wait_for_file() {
  local i
  for i in $(seq "$2"); do [ -s "$1" ] && return 0; sleep 0.1; done
  return 1
}

# Waits up to 30 s for process $1, a child of this shell, to end (a child that has ended stays a
# zombie until waited for, which kill -0 still finds).
stopped() {
  local state
  for _ in $(seq 300); do
    # The third field of /proc/PID/stat is the state; the name before it is in parentheses.
    state=$(sed 's/^.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1) || return 0
    case $state in ''|Z*) return 0 ;; esac
    sleep 0.1
  done
  return 1
}

# start_server NAME: a server with state in $WORK/NAME; sets PORT and SERVER_STATE.
start_server() {
  SERVER_STATE=$WORK/$1
  mkdir -p "$SERVER_STATE"
  "$APP" server -o state-directory="$SERVER_STATE" -o model-directory="$MODELS" -o listen-hostname=127.0.0.1 \
    -o server-options=no-tls -o log-level=info -o log-file="$SERVER_STATE/log" > "$SERVER_STATE/stdout" 2>&1 &
  SERVER_PID=$!
  STARTED+=("$SERVER_PID")
  if ! wait_for_file "$SERVER_STATE/server-port" 300; then
    cat "$SERVER_STATE/stdout" "$SERVER_STATE/log" 2>/dev/null | tail -20
    fail "server did not start"
    exit 1
  fi
  PORT=$(cat "$SERVER_STATE/server-port")
}

# Shows what the server in $SERVER_STATE wrote: all of its standard output and error, where a
# sanitizer's report goes (bounded, since a report runs to a few hundred lines), and its log's end.
show_server() {
  echo "--- standard output and error of the server in $SERVER_STATE:"
  head -n 400 "$SERVER_STATE/stdout"
  echo "--- the end of its log:"
  tail -n 20 "$SERVER_STATE/log"
}

app() { "$APP" "$@" -o state-directory="$SERVER_STATE" -o model-directory="$MODELS"; }

# add_printer NAME DRIVER: a printer whose file device writes one file per job into $WORK/dev-NAME.
add_printer() {
  mkdir -p "$WORK/dev-$1"
  app add -d "$1" -m "$2" -v "file://$WORK/dev-$1"
}

# print_job PRINTER FILE FORMAT MEDIA-TYPE QUALITY COLOR-MODE WIDTH HEIGHT: prints and waits; the
# ipptool output is in $JOB_OUT, the job's id, state and message in JOB_ID, JOB_STATE, JOB_MESSAGE,
# and the file the device got is $JOB_FILE (PAPPL names it after the job).
JOBS=0
print_job() {
  JOBS=$((JOBS + 1))
  local name="job$JOBS-$(basename "$2" | tr -c 'A-Za-z0-9.\n-' '_')"
  JOB_OUT=$WORK/$name.out
  JOB_FILE=$WORK/dev-$1/$name.prn
  ipptool -T 60 -t -d filetype="$3" -d mediatype="$4" -d quality="$5" -d colormode="$6" \
    -d width="$7" -d height="$8" -d jobname="$name" -f "$2" \
    "ipp://127.0.0.1:$PORT/ipp/print/$1" "$HERE/print-and-wait.test" > "$JOB_OUT" 2>&1 || true
  JOB_ID=$(sed -n 's/^ *job-id (integer) = \([0-9]*\).*/\1/p' "$JOB_OUT" | tail -1)
  JOB_STATE=$(sed -n 's/^ *job-state (enum) = \([a-z-]*\).*/\1/p' "$JOB_OUT" | tail -1)
  JOB_MESSAGE=$(sed -n 's/^ *job-state-message (textWithoutLanguage) = //p' "$JOB_OUT" | tail -1)
}

# print_with PRINTER FILE FORMAT [NAME=VALUE...]: as print_job, with the job attributes given as the
# kit's IPP keys (media-type, media, print-quality, print-color-mode, printer-resolution) and
# nothing else, and ipp-attribute-fidelity; JOB_STATUS holds the Print-Job's status when it failed.
print_with() {
  local printer=$1 file=$2 format=$3 pair name value type="" size=""
  shift 3
  JOBS=$((JOBS + 1))
  local job="job$JOBS-$(basename "$file" | tr -c 'A-Za-z0-9.\n-' '_')"
  local attrs=""
  for pair in "$@"; do
    name=${pair%%=*} value=${pair#*=}
    case $name in
      media-type) type=$value ;;
      media) size=$value ;;
      print-quality) attrs+="ATTR enum print-quality $value"$'\n' ;;
      print-color-mode) attrs+="ATTR keyword print-color-mode $value"$'\n' ;;
      printer-resolution) attrs+="ATTR resolution printer-resolution $value"$'\n' ;;
      *) echo "print_with: no IPP attribute for $name" >&2; return 2 ;;
    esac
  done
  # A custom size is said by its measures, as IPP clients say it; a named one by its name.
  local member="" w h
  if [[ $size =~ ^custom_([0-9.]+)x([0-9.]+)mm$ ]]; then
    w=$(printf '%.0f' "$(echo "${BASH_REMATCH[1]} * 100" | bc -l)")
    h=$(printf '%.0f' "$(echo "${BASH_REMATCH[2]} * 100" | bc -l)")
    member="MEMBER collection media-size { MEMBER integer x-dimension $w MEMBER integer y-dimension $h }"
  elif [ -n "$size" ]; then
    member="MEMBER keyword media-size-name $size"
  fi
  [ -n "$type" ] && member+=" MEMBER keyword media-type $type"
  [ -n "$member" ] && attrs+="ATTR collection media-col { $member }"$'\n'
  JOB_OUT=$WORK/$job.out
  JOB_FILE=$WORK/dev-$printer/$job.prn
  # Fidelity: what PAPPL does not take it refuses rather than leaves out.
  sed -e "/^	GROUP job-attributes-tag/r /dev/stdin" \
    -e '/^	ATTR mimeMediaType document-format/a ATTR boolean ipp-attribute-fidelity true' -e '/^	ATTR enum print-quality\|^	ATTR keyword print-color-mode/d' \
    -e '/^	ATTR collection media-col/,/^	}/d' "$HERE/print-and-wait.test" > "$WORK/$job.test" <<< "$attrs"
  ipptool -T 60 -t -d filetype="$format" -d jobname="$job" -f "$file" \
    "ipp://127.0.0.1:$PORT/ipp/print/$printer" "$WORK/$job.test" > "$JOB_OUT" 2>&1 || true
  JOB_STATUS=$(sed -n 's/^.*EXPECTED: STATUS successful-ok-ignored-or-substituted-attributes (got \([a-z-]*\)).*/\1/p' \
    "$JOB_OUT" | head -1)
  JOB_ID=$(sed -n 's/^ *job-id (integer) = \([0-9]*\).*/\1/p' "$JOB_OUT" | tail -1)
  JOB_STATE=$(sed -n 's/^ *job-state (enum) = \([a-z-]*\).*/\1/p' "$JOB_OUT" | tail -1)
  JOB_MESSAGE=$(sed -n 's/^ *job-state-message (textWithoutLanguage) = //p' "$JOB_OUT" | tail -1)
}
