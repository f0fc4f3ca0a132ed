#!/bin/bash
# Traces the system calls of one job set-up on a model file and checks how the file is read:
# the job opens it at most MAX_OPENS times, and through any one open no byte of it comes from the
# kernel twice (stdio's buffer is dropped by a seek to the end and back, and the next read then
# fetches the same bytes again).
# usage: check_model_reads.sh STRACE SETUP_PROGRAM MODEL_DIR MODEL_FILE MAX_OPENS
set -euo pipefail
strace=$1 program=$2 dir=$3 model=$4 maxOpens=$5
trace=$(mktemp "${VEXO_TEST_TMPDIR:-/tmp}/reads.XXXXXX")
trap 'rm -f "$trace"' EXIT

# -y names the file behind every descriptor, so only the model file's calls are looked at.
"$strace" -f -qq -y -o "$trace" -e trace=openat,open,read,pread64,readv,lseek,close "$program" "$dir" "$model"

path=$(cd "$dir" && pwd)/$model
size=$(stat -c %s "$path")
awk -v path="$path" -v size="$size" -v maxOpens="$maxOpens" '
# Descriptor of a call whose first argument is the model file: "read(3</dir/model>, ...".
function fdOf(line,   s) {
    s = line; sub(/^[0-9]+ +/, "", s); sub(/^[a-z0-9]+\(/, "", s); sub(/<.*/, "", s); return s
}
function result(line,   s) { s = line; sub(/.*\) = /, "", s); sub(/ .*/, "", s); return s + 0 }
function take(fd, from, n,   b) {
    for (b = from; b < from + n; ++b) {
        if ((fd, b) in seen) { twice[opened[fd]] += 1; continue }
        seen[fd, b] = 1
    }
    bytes += n
}
index($0, "<" path ">") == 0 { next }
/ openat\(|^[0-9]* *open\(|^openat\(|^open\(/ {
    fd = result($0); ++opens; opened[fd] = opens; pos[fd] = 0
    for (k in seen) { split(k, p, SUBSEP); if (p[1] == fd) delete seen[k] }
    next
}
/read\(/ && !/pread64\(/ { fd = fdOf($0); n = result($0); if (n > 0) { take(fd, pos[fd], n); pos[fd] += n; ++reads }; next }
/pread64\(/ { fd = fdOf($0); n = result($0); split($0, a, ", "); if (n > 0) { take(fd, a[length(a)] + 0, n); ++reads }; next }
/lseek\(/ { fd = fdOf($0); pos[fd] = result($0); ++seeks; next }
END {
    printf "%s (%d bytes): %d opens, %d reads, %d bytes read, %d seeks\n", path, size, opens, reads, bytes, seeks
    status = 0
    if (opens == 0 || opens > maxOpens) { printf "FAIL: %d opens, at most %d expected\n", opens, maxOpens; status = 1 }
    for (o in twice) { printf "FAIL: open %d read %d bytes of the file a second time\n", o, twice[o]; status = 1 }
    exit status
}' "$trace"
