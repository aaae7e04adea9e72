#!/usr/bin/env bash
# The platform library's dynamic symbol table holds its own namespace, under
# its version node, and nothing it is built from.
set -euo pipefail
lib=$1
defined=$(nm -D --defined-only "$lib" | awk '$2 != "A" { print $3 }')
unversioned=$(grep -v '@@NORVIK_PLATFORM_1$' <<<"$defined" || true)
if [ -n "$unversioned" ]; then
  echo "symbols outside the version node:"; echo "$unversioned"; exit 1
fi
# _ZN4plat: functions, data and nested names; _ZT[VIST]N4plat / _ZGVN4plat:
# vtables, type information and guard variables of the namespace's classes.
leaked=$(sed 's/@.*//' <<<"$defined" | grep -vE '^_Z(N|NK|T[VIST]N|GVN)4plat' || true)
if [ -n "$leaked" ]; then
  echo "symbols that leak:"; echo "$leaked" | c++filt; exit 1
fi
count=$(wc -l <<<"$defined")
[ "$count" -ge 100 ] || { echo "only $count symbols exported"; exit 1; }
echo "exports as intended"
