#!/usr/bin/env bash
# Holds the C and C++ files of the tree to .clang-format (clang-format 14,
# Debian 12's: another version lays the same code out differently).
#
#   scripts/format.sh [--fix] [FILE...]
#
#   (nothing)  check every tracked .c, .cpp and .h file; name each one that
#              differs from its formatted self and fail
#   --fix      format them in place instead
#   FILE...    these files instead of the tracked ones
#
# The ctest format_check runs the check. CLANG_FORMAT names the binary to use
# (default: clang-format-14, else clang-format).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
me=format.sh

usage() { sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; }
fix=0
files=()
while [ $# -gt 0 ]; do
  case $1 in
    --fix) fix=1; shift ;;
    -h|--help) usage; exit 0 ;;
    --) shift; files+=("$@"); break ;;
    -*) echo "$me: unknown option $1" >&2; usage >&2; exit 2 ;;
    *) files+=("$1"); shift ;;
  esac
done

clang_format=${CLANG_FORMAT:-}
if [ -z "$clang_format" ]; then
  clang_format=$(command -v clang-format-14 || command -v clang-format || true)
fi
if [ -z "$clang_format" ] || ! version=$("$clang_format" --version 2>/dev/null); then
  echo "$me: clang-format is missing (Debian 12: apt-get install clang-format; scripts/deps.sh installs it)" >&2
  exit 2
fi
if ! [[ $version =~ version\ 14\. ]]; then
  echo "$me: $clang_format is not clang-format 14 ($version); the tree's layout is that of version 14" >&2
  exit 2
fi

if [ ${#files[@]} -eq 0 ]; then
  if ! git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    echo "$me: $root is no git work tree; name the files to check" >&2
    exit 2
  fi
  mapfile -d '' files < <(git -C "$root" ls-files -z -- '*.c' '*.cpp' '*.h')
  files=("${files[@]/#/$root/}")
fi
[ ${#files[@]} -gt 0 ] || { echo "$me: no files to check" >&2; exit 2; }

style=(--style="file:$root/.clang-format")
if [ $fix = 1 ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -n 32 -P "$(nproc)" "$clang_format" "${style[@]}" -i
  echo "$me: formatted ${#files[@]} file(s)"
  exit 0
fi

# One finding per file (the first place it differs), then the list.
status=0
report=$(printf '%s\0' "${files[@]}" |
  xargs -0 -n 32 -P "$(nproc)" "$clang_format" "${style[@]}" --dry-run -Werror --ferror-limit=1 2>&1) || status=$?
if [ $status -ne 0 ] || [ -n "$report" ]; then
  printf '%s\n' "$report"
  mapfile -t bad < <(printf '%s\n' "$report" | sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' | sort -u)
  if [ ${#bad[@]} -eq 0 ]; then
    echo "$me: $clang_format failed (exit status $status)" >&2
  else
    echo "$me: ${#bad[@]} of ${#files[@]} file(s) differ from .clang-format (scripts/format.sh --fix formats them):" >&2
    printf '  %s\n' "${bad[@]#"$root"/}" >&2
  fi
  exit 1
fi
echo "$me: ${#files[@]} file(s) as .clang-format lays them out"
