#!/bin/bash
# Installs a build into a scratch root with DESTDIR and uses it from outside, as a driver author
# would: the expected files are there, the manual pages render cleanly, two outside programs build
# (one with pkg-config, one with find_package(vexo)) and set up a job on an installed model, and
# the kit manual's example program builds from the page, prints the chart and the stream decodes.
# usage: check_install.sh BUILD_DIR SOURCE_DIR SCRATCH "TOOL..." [EXTRA_CFLAGS]
# TOOL...: the programs the build made; EXTRA_CFLAGS: what an instrumented build needs in the
# outside programs too (its sanitizers).
set -euo pipefail
build=$1 source=$2 scratch=$3 tools=$4 extra=${5:-}
cd "$scratch"
rm -rf root consumer consumer-probe && mkdir -p root
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR="$scratch/root" cmake --install "$build" > install.log || { cat install.log; fail "cmake --install"; }
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
top="$scratch/root$prefix"
pc=$(find "$top" -name vexohost.pc -path '*/pkgconfig/*' | head -1)
[ -n "$pc" ] || fail "no vexohost.pc installed"
libdir=$(dirname "$(dirname "$pc")")
models="$top/share/vexo/models"

# What a user of the libraries relies on, relative to the prefix (library folder as "LIB").
expected=(
  LIB/libvexocomposer.so.1 LIB/libvexooutput.so.1 LIB/libvexohost.so.1
  LIB/libvexocomposer.so LIB/libvexooutput.so LIB/libvexohost.so
  LIB/pkgconfig/vexocomposer.pc LIB/pkgconfig/vexooutput.pc LIB/pkgconfig/vexohost.pc
  LIB/cmake/vexo/vexoConfig.cmake LIB/cmake/vexo/vexoConfigVersion.cmake LIB/cmake/vexo/vexoTargets.cmake
  include/vexo/vexo.h include/vexo/vexohost.h include/vexo/qxoutput.h include/vexo/comcom.h
  share/vexo/models/vexo100.tbl share/vexo/models/vexo900.tbl share/vexo/models/vxcal021.ini
  share/vexo/models/vexo100.vocab.json share/vexo/models/vexo900.vocab.json
  share/vexo/models/vexoname581.tbl share/vexo/models/vexodbg0581.tbl share/vexo/models/vexochg0581.tbl
  share/man/man3/vexohost.3.gz)
for t in $tools; do
  expected+=("bin/$t" "share/man/man1/$t.1.gz")
done
rel_lib=${libdir#"$top"/}
for f in "${expected[@]}"; do
  f=${f/#LIB/$rel_lib}
  [ -e "$top/$f" ] || fail "not installed: $prefix/$f"
done
# Shared libraries are found through their SONAME link, and the link leads to the real file.
for lib in vexocomposer vexooutput vexohost; do
  soname=$(readelf -d "$libdir/lib$lib.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
  [ "$soname" = "lib$lib.so.1" ] || fail "lib$lib.so has SONAME '$soname'"
done

# Every installed manual page is compressed and renders without a groff warning.
while IFS= read -r page; do
  gzip -t "$page" || fail "$page is not a whole gzip file"
  warnings=$(zcat "$page" | groff -man -ww -z -Tutf8 2>&1 || true)
  [ -z "$warnings" ] || fail "groff warns on $page: $warnings"
done < <(find "$top/share/man" -name '*.gz')

export LD_LIBRARY_PATH="$libdir" VEXO_MODEL_DIR="$models"
# The two libraries carry the support module each, with its exported data; an instrumented build
# would report those as one-definition violations.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_odr_violation=0"
expect_run() {  # NAME PROGRAM ARGS...: runs it, checks the version lines and the set-up line
  local name=$1; shift
  "$@" > "$name.out" 2>&1 || { cat "$name.out"; fail "$name did not run"; }
  grep -qx "composer KELVARIN_COMCOM_.*" "$name.out" || { cat "$name.out"; fail "$name: no composer version"; }
  grep -qx "output KELVARIN_QXOUTPUT_.*" "$name.out" || { cat "$name.out"; fail "$name: no output version"; }
  grep -qx "host [0-9][0-9.]*" "$name.out" || { cat "$name.out"; fail "$name: no kit version"; }
  grep -qx "model folder $models" "$name.out" || { cat "$name.out"; fail "$name: VEXO_MODEL_DIR not taken"; }
  grep -q "^set-up vexo100.tbl: [0-9]* x [0-9]* dpi" "$name.out" || { cat "$name.out"; fail "$name: no set-up"; }
}

# 1. pkg-config, with the scratch root as the sysroot (for vexo's files only: the system's
# libraries are not in it); the kit's file brings in the other two.
export PKG_CONFIG_SYSROOT_DIR="$scratch/root"
export PKG_CONFIG_PATH="$libdir/pkgconfig"
flags=$(pkg-config --cflags --libs vexohost) || fail "pkg-config vexohost"
case " $flags " in *" -lvexocomposer "*) ;; *) fail "vexohost.pc does not bring in libvexocomposer: $flags" ;; esac
# shellcheck disable=SC2086
cc -std=c99 -pedantic -Wall -Wextra -Werror $extra "$source/tests/install/outside_host.c" $flags \
   -o outside-pkgconfig || fail "outside program does not build with pkg-config"
expect_run pkgconfig ./outside-pkgconfig

# 2. find_package(vexo): the version asked for decides, as SameMajorVersion says.
for want in 1 1.0 "$(pkg-config --modversion vexohost)" 0.9 2.0; do
  cmake -S "$source/tests/install/consumer" -B consumer-probe -DVEXO_PROBE_ONLY=ON -DVEXO_WANT="$want" \
        -DCMAKE_PREFIX_PATH="$top" > probe.log 2>&1 || { cat probe.log; fail "probe of $want"; }
  found=$(sed -n 's/.*vexo .* found: \(.*\)/\1/p' probe.log)
  case $want in 0.*|2.*) right=0 ;; *) right=1 ;; esac
  [ "$found" = "$right" ] || fail "find_package(vexo $want) found: '$found', expected $right"
  rm -rf consumer-probe
done
cmake -S "$source/tests/install/consumer" -B consumer -DCMAKE_PREFIX_PATH="$top" -DCMAKE_C_FLAGS="$extra" \
      > consumer.log 2>&1 && cmake --build consumer >> consumer.log 2>&1 \
  || { cat consumer.log; fail "outside program does not build with find_package(vexo)"; }
expect_run cmake consumer/outside_host

# 3. The kit manual's example, exactly as the page shows it (scdoc reads \x as x in a literal).
awk '/^# EXAMPLE/ {on = 1} on && /^```$/ {if (inside) exit; inside = 1; next} inside' \
    "$source/man/vexohost.3.scd" | sed 's/\\\(.\)/\1/g' > print-png.c
grep -q "int main" print-png.c || fail "no example program in vexohost.3.scd"
# shellcheck disable=SC2086,SC2046
cc -std=c99 -Wall -Wextra -Werror $extra print-png.c $(pkg-config --cflags --libs vexohost) \
   $(env -u PKG_CONFIG_SYSROOT_DIR pkg-config --cflags --libs libpng) -o print-png ||
  fail "the manual's example does not build"
# The installed programs find the libraries beside them by themselves: a prefix outside the
# loader's folders gets a run path.
env -u LD_LIBRARY_PATH "$top/bin/vexo-testchart" --dpi 60 -o chart.png || fail "installed vexo-testchart"
./print-png chart.png chart.prn vexo100.tbl "quality=normal" > example.out || fail "the manual's example failed"
env -u LD_LIBRARY_PATH "$top/bin/vexo-decode" -q chart.prn || fail "the example's stream does not decode"
# The page's own commands as it shows them, on the installed tools: what they draw is what was
# printed.
rm -rf example && mkdir example && cp print-png example/
"$source/tests/install/check_man_examples.sh" "$source/man/vexohost.3.scd" "$scratch/example" "$top/bin" ||
  fail "the manual's example commands"
echo "installed into $scratch/root$prefix and used from outside"
