#!/bin/bash
# Usage: headers_alone.sh CXX ROOT
# Fails unless every header of the engine and the noise source compiles on
# its own, as an IDE reads it: each in a file that includes nothing else.
# The kernel headers, read alone, stand as their first instruction-set file
# includes them, with that file's own functions declared only (their
# warnings say so, and are not what this checks).
set -uo pipefail
cxx=$1
root=$2
failures=0
for header in "$root"/engine/*.h "$root"/noise/*.h; do
  if ! echo "#include \"$(basename "$header")\"" |
      "$cxx" -std=c++17 -fsyntax-only -w -I"$root/engine" -I"$root/noise" -x c++ -; then
    echo "FAIL $header does not compile on its own"
    failures=$((failures + 1))
  fi
done
echo "$failures of the headers fail to compile on their own"
[ "$failures" -eq 0 ]
