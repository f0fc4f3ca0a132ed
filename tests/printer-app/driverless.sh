#!/bin/bash
# Driverless printing from CUPS: a private cupsd (its own configuration, spool, state and log
# folders under the test's folder, its own loopback port) adds the printer application's printer
# as an IPP Everywhere queue, the way a desktop does, and prints a PDF to it with lp; the printer
# application's device file must then decode.
# usage: driverless.sh APP MODELS CHECK DECODE
APP=$1 MODELS=$2 DECODE=$4 HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/lib.sh"

start_server driverless
add_printer vexo100 vexo100

# cupsd runs its filters as lp, so the folders it uses are readable by all.
cups=$WORK/cups
mkdir -p "$cups"/{etc,spool,tmp,cache,state,log}
chmod 755 "$WORK" "$cups" "$cups"/*
chmod 1777 "$cups/tmp"
cat > "$cups/etc/cups-files.conf" <<CONF
ServerRoot $cups/etc
RequestRoot $cups/spool
TempDir $cups/tmp
CacheDir $cups/cache
StateDir $cups/state
ErrorLog $cups/log/error_log
AccessLog $cups/log/access_log
PageLog $cups/log/page_log
ServerBin /usr/lib/cups
DataDir /usr/share/cups
FileDevice No
Sandboxing Relaxed
Printcap $cups/printcap
CONF
start_cupsd() {  # start_cupsd PORT: answers 0 once the scheduler answers on it
  cat > "$cups/etc/cupsd.conf" <<CONF
LogLevel info
Listen 127.0.0.1:$1
Browsing No
BrowseLocalProtocols none
WebInterface No
DefaultAuthType None
<Location />
  Order deny,allow
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
  cupsd -f -c "$cups/etc/cupsd.conf" -s "$cups/etc/cups-files.conf" > "$cups/log/stdout" 2>&1 &
  CUPSD_PID=$!
  STARTED+=("$CUPSD_PID")
  for _ in $(seq 100); do
    CUPS_SERVER=127.0.0.1:$1 lpstat -r 2>/dev/null | grep -q 'is running' && return 0
    kill -0 "$CUPSD_PID" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
# A port that nothing answers on; if cupsd cannot have it after all, the next one.
cups_port=
for _ in $(seq 5); do
  p=$((20000 + RANDOM % 30000))
  (exec 3<> "/dev/tcp/127.0.0.1/$p") 2>/dev/null && continue
  if start_cupsd "$p"; then cups_port=$p; break; fi
done
check "a private cupsd answers on 127.0.0.1:${cups_port:-none}" test -n "$cups_port"
[ -n "$cups_port" ] || { tail -20 "$cups/log/error_log" "$cups/log/stdout" 2>/dev/null; finish; exit 1; }
export CUPS_SERVER=127.0.0.1:$cups_port

check "lpadmin adds the printer as an IPP Everywhere queue" \
  lpadmin -p t -E -v "ipp://127.0.0.1:$PORT/ipp/print/vexo100" -m everywhere
ppd_made() {
  for _ in $(seq 100); do grep -q '^\*MediaType PhotographicMatte:' "$cups/etc/ppd/t.ppd" 2>/dev/null && return 0; sleep 0.1; done
  return 1
}
check "the queue's PPD holds the printer's media types" ppd_made
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sPAPERSIZE=a4 -sOutputFile="$WORK/page.pdf" \
  -c '/Helvetica findfont 40 scalefont setfont 60 600 moveto (vexo) show 1 0 0 setrgbcolor 60 200 300 200 rectfill showpage' \
  2>/dev/null
check "lp takes a PDF" lp -d t -o media=iso_a4_210x297mm "$WORK/page.pdf"
# The device file is written once the job has gone through cupsd's filters and reached the app.
done_file=
for _ in $(seq 1200); do
  if grep -q 'Completed' "$SERVER_STATE/log"; then
    done_file=$(ls "$WORK/dev-vexo100"/*.prn 2>/dev/null | head -1 || true)
  fi
  [ -n "$done_file" ] && break
  sleep 0.1
done
check "the printer application printed the job" test -n "$done_file"
if [ -n "$done_file" ]; then
  "$DECODE" "$done_file" > "$WORK/decoded" 2>&1 || true
  check "its device file decodes to one page ($(head -1 "$WORK/decoded"))" test "$(grep -c '^page ' "$WORK/decoded")" = 1
else
  tail -20 "$cups/log/error_log"
fi
check "CUPS saw the job complete" sh -c "for i in \$(seq 100); do lpstat -W completed -o t | grep -q . && exit 0; sleep 0.1; done; exit 1"
finish
