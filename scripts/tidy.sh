#!/usr/bin/env bash
# Holds the sources of src/ to .clang-tidy (clang-tidy 14, Debian 12's): every
# C and C++ file of src/ in a build's compile_commands.json, and the headers
# of src/ they include. A finding fails the run.
#
#   scripts/tidy.sh [BUILD] [FILE...]
#
#   BUILD    the build tree whose compile_commands.json says how each file is
#            compiled (default build/tidy: the preset tidy, whose build runs
#            this script after moc has written what the sources include)
#   FILE...  these files of src/ only
#
# CLANG_TIDY names the binary to use (default: clang-tidy-14, else
# clang-tidy). The files are checked as many at a time as there are cores.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
me=tidy.sh

usage() { sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'; }
case ${1:-} in -h|--help) usage; exit 0 ;; esac
build=${1:-$root/build/tidy}
[ $# -gt 0 ] && shift
db=$build/compile_commands.json
if [ ! -f "$db" ]; then
  echo "$me: no $db (configure first: cmake --preset tidy)" >&2
  exit 2
fi

clang_tidy=${CLANG_TIDY:-}
if [ -z "$clang_tidy" ]; then
  clang_tidy=$(command -v clang-tidy-14 || command -v clang-tidy || true)
fi
if [ -z "$clang_tidy" ] || ! version=$("$clang_tidy" --version 2>/dev/null); then
  echo "$me: clang-tidy is missing (Debian 12: apt-get install clang-tidy; scripts/deps.sh installs it)" >&2
  exit 2
fi
if ! [[ $version =~ version\ 14\. ]]; then
  echo "$me: $clang_tidy is not clang-tidy 14 ($version); the tree's checks are those of version 14" >&2
  exit 2
fi

# The files: those named, else every file of src/ the build compiles (moc's
# output lives in the build tree and is not ours).
mapfile -t known < <(/usr/bin/python3 -c '
import json, os, sys
root = os.path.join(sys.argv[2], "src") + os.sep
for entry in json.load(open(sys.argv[1])):
    path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    if path.startswith(root):
        print(path)' "$db" "$root" | sort -u)
if [ $# -gt 0 ]; then
  files=()
  for f in "$@"; do
    f=$(realpath -m "$f")
    if ! printf '%s\n' "${known[@]}" | grep -qxF "$f"; then
      echo "$me: $f is no file of src/ that $db compiles" >&2
      exit 2
    fi
    files+=("$f")
  done
else
  files=("${known[@]}")
fi
[ ${#files[@]} -gt 0 ] || { echo "$me: $db compiles no file of src/" >&2; exit 2; }

# One file a run; each run's findings come out whole, prefixed by nothing but
# clang-tidy's own "file:line:column: error: ... [check]".
out=$(mktemp)
trap 'rm -f "$out"' EXIT
status=0
printf '%s\0' "${files[@]}" |
  xargs -0 -n 1 -P "$(nproc)" sh -c 'o=$("$0" --quiet -p "$1" --header-filter="^$2/src/" "$3" 2>&1) || { printf "%s\n" "$o"; exit 1; }' \
    "$clang_tidy" "$build" "$root" >"$out" || status=$?
if [ $status -ne 0 ]; then
  grep -v -e '^[0-9]* warnings\? generated\.$' -e '^Suppressed [0-9]* warnings' \
       -e '^Use -header-filter=' -e '^Error while processing ' "$out" || true
  # A header's finding comes once from every file that includes it.
  findings=$(grep ': error: .*\[[a-z0-9.,-]*\]$' "$out" | sort -u | wc -l)
  echo "$me: $findings finding(s) in the ${#files[@]} file(s) checked (.clang-tidy says which checks and why)" >&2
  exit 1
fi
echo "$me: ${#files[@]} file(s) of src/ clean under .clang-tidy"
