#!/bin/sh
# Fails unless each given shared object exports exactly mexFunction and
# mexVersion, both under the symbol version MEX.
status=0
for f in "$@"; do
  syms=$(readelf --dyn-syms -W "$f" | awk '$7 != "UND" && $5 != "LOCAL" && NR > 3 && $8 != "" {print $8}' | sort)
  expected=$(printf 'MEX\nmexFunction@@MEX\nmexVersion@@MEX\n' | sort)
  if [ "$syms" != "$expected" ]; then
    echo "FAIL $f exports:"; echo "$syms" | sed 's/^/  /'
    status=1
  else
    echo "ok   $f"
  fi
done
exit $status
