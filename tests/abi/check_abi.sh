#!/bin/bash
# Checks a shared library's dynamic section and symbol table: it needs nothing but libc (or the
# libraries named), exports no mangled name, and exports exactly the names of its export list.
# usage: check_abi.sh READELF LIBRARY EXPORT_LIST [ALLOWED_NEEDED...]
set -euo pipefail
readelf=$1 lib=$2 list=$3
shift 3
allowed=("libc.so.6" "$@")
status=0

for n in $("$readelf" -d -W "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
  ok=0
  for a in "${allowed[@]}"; do [ "$n" = "$a" ] && ok=1; done
  [ $ok -eq 1 ] || { echo "FAIL: $lib needs $n (allowed: ${allowed[*]})"; status=1; }
done

# Defined global symbols with default visibility, functions and objects.
exported=$("$readelf" --dyn-syms -W "$lib" | awk '($5 == "GLOBAL" || $5 == "WEAK") && $6 == "DEFAULT" \
    && $7 != "UND" && ($4 == "FUNC" || $4 == "OBJECT") { sub(/@.*/, "", $8); print $8 }' | sort -u)
expected=$(sed -e 's/#.*//' -e 's/[[:space:]]//g' "$list" | grep -v '^$' | sort -u)

mangled=$(grep '^_Z' <<<"$exported" || true)
[ -z "$mangled" ] || { echo "FAIL: $lib exports mangled names:"; echo "$mangled"; status=1; }
extra=$(comm -23 <(echo "$exported") <(echo "$expected"))
[ -z "$extra" ] || { echo "FAIL: $lib exports names outside $list:"; echo "$extra"; status=1; }
missing=$(comm -13 <(echo "$exported") <(echo "$expected"))
[ -z "$missing" ] || { echo "FAIL: $lib lacks names of $list:"; echo "$missing"; status=1; }

[ $status -eq 0 ] && echo "ok: $lib exports $(echo "$expected" | wc -l) names and needs only ${allowed[*]}"
exit $status
