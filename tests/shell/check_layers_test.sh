#!/usr/bin/env bash
# The layer check on a copy of src with one include planted per case: a widget or GUI header in a UI-free
# folder fails it, the same header in a widget folder passes, and so does the tree as it is.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
check="$root/scripts/check-layers.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
# case: folder, planted line, Qt headers folder ("" = as found), expected exit code
run_case() {
  local folder=$1 line=$2 headers=$3 expected=$4
  rm -rf "$work/src"
  cp -r "$root/src" "$work/src"
  [ -n "$line" ] && printf '%s\n' "$line" >"$work/src/$folder/Planted.h"
  local out code
  if [ -n "$headers" ]; then
    out=$(QT_HEADERS="$headers" "$check" "$work/src" 2>&1)
  else
    out=$("$check" "$work/src" 2>&1)
  fi
  code=$?
  if [ "$code" -ne "$expected" ]; then
    echo "FAIL: src/$folder with '$line' (QT_HEADERS=${headers:-found}): exit $code, expected $expected" >&2
    echo "$out" >&2
    failures=$((failures + 1))
  elif [ "$expected" -ne 0 ] && ! grep -q "$folder/Planted.h:1" <<<"$out"; then
    echo "FAIL: src/$folder with '$line': refused without naming the planted file" >&2
    echo "$out" >&2
    failures=$((failures + 1))
  else
    echo "ok: src/$folder '$line' -> $code"
  fi
}

run_case store "" "" 0
run_case store "#include <QWidget>" "" 1
run_case store "#include <QWidget>" /nonexistent 1
run_case maillib "#include <QtGui/QFont>" "" 1
run_case receive "#  include <QFont>" "" 1
run_case services "#include <QtWidgets/QLabel>" "" 1
run_case tools "#include <QGuiApplication>" "" 1
run_case tools "#include <QtWidgets>" "" 1
run_case store "#include \"ui/Messages.h\"" "" 1
run_case store "#include <QString>" "" 0
run_case maillib "#include <QSslSocket>" "" 0
run_case ui "#include <QWidget>" "" 0
run_case browser "#include <QtGui/QFont>" "" 0

[ "$failures" -eq 0 ] || { echo "$failures case(s) failed" >&2; exit 1; }
