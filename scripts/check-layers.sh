#!/usr/bin/env bash
# Fails when a source file includes a header of a folder above its own (or of a sibling screen folder).
# Layers, lowest first: store ← maillib ← receive ← services ← ui ← screens (browser, compose, registries,
# editor) ← shell; tools sit beside the window on services; search sits on store, under browser, shell and
# tools; the aquarium links nothing of the client.
# The UI-free folders (store, search, maillib, receive, services, tools) include no QtWidgets or QtGui header either:
# neither <QtWidgets/…> or <QtGui/…> nor a class header such as <QWidget> or <QFont> (looked up in the Qt
# headers folder, QT_HEADERS or what qtpaths6 reports; a short list of the usual ones when there is none).
# Usage: scripts/check-layers.sh [SRC_DIR]   (default: src of this repository)
set -euo pipefail
src=${1:-"$(dirname "$0")/../src"}
qt_headers=${QT_HEADERS:-$(qtpaths6 --query QT_INSTALL_HEADERS 2>/dev/null || qtpaths --query QT_INSTALL_HEADERS 2>/dev/null || true)}

ui_free() {
  case "$1" in
    store|search|maillib|receive|services|tools) return 0 ;;
    *) return 1 ;;
  esac
}

# True when <$1> is a header of QtWidgets or QtGui.
ui_header() {
  local name=$1
  case "$name" in
    QtWidgets|QtGui|QtWidgets/*|QtGui/*) return 0 ;;
  esac
  [[ "$name" == Q* && "$name" != */* ]] || return 1
  if [ -n "$qt_headers" ] && [ -d "$qt_headers/QtCore" ]; then
    [ -e "$qt_headers/QtWidgets/$name" ] || [ -e "$qt_headers/QtGui/$name" ]
  else
    case "$name" in
      QWidget|QApplication|QGuiApplication|QMainWindow|QDialog|QMessageBox|QLabel|QLineEdit|QPushButton|\
      QTextEdit|QPlainTextEdit|QFont|QFontMetrics|QColor|QPixmap|QImage|QIcon|QPainter|QClipboard|QTextDocument|\
      QTextCursor|QKeyEvent|QMouseEvent|QScreen|QWindow) return 0 ;;
      *) return 1 ;;
    esac
  fi
}

allowed() {  # folders a folder may include, itself first
  case "$1" in
    store) echo "store" ;;
    maillib) echo "maillib store" ;;
    receive) echo "receive maillib store" ;;
    services) echo "services receive maillib store" ;;
    ui) echo "ui store" ;;
    search) echo "search store" ;;
    browser) echo "browser ui services receive search store" ;;
    compose|registries|editor) echo "$1 ui services receive store" ;;
    shell) echo "shell browser compose registries editor ui services receive search store" ;;
    tools) echo "tools services receive maillib search store" ;;
    aquarium) echo "aquarium" ;;
    *) echo "" ;;
  esac
}

# Sets `lines` to what the command printed, one element a line. The output is taken at once: bash's `read`
# from a pipe takes one byte per system call, which made this check a second of processor time per run.
lines=()
lines_of() {
  local out IFS=$'\n'
  out=$("$@" || true)
  set -f
  # shellcheck disable=SC2206  # split on line ends only, with globbing off
  lines=($out)
  set +f
}

bad=0
for dir in "$src"/*/; do
  folder=${dir%/}
  folder=${folder##*/}  # the folder's name, without starting a process for it
  ok=" $(allowed "$folder") "
  if [ "$ok" = "  " ]; then
    echo "layer check: folder src/$folder has no layer; add it to scripts/check-layers.sh" >&2
    bad=1
    continue
  fi
  lines_of grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$dir" --include='*.h' --include='*.cpp'
  for entry in "${lines[@]}"; do
    file=${entry%%:*} rest=${entry#*:}
    line=${rest%%:*} text=${rest#*:}
    # an include without a folder is a header beside the file
    [[ "$text" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^/\"]+)/ ]] || continue
    target=${BASH_REMATCH[1]}
    if [[ "$ok" != *" $target "* ]]; then
      echo "layer check: ${file#"$src"/}:$line includes $target/ (src/$folder may include: $(allowed "$folder"))" >&2
      bad=1
    fi
  done
  ui_free "$folder" || continue
  lines_of grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<Q' "$dir" --include='*.h' --include='*.cpp'
  for entry in "${lines[@]}"; do
    file=${entry%%:*} rest=${entry#*:}
    line=${rest%%:*} text=${rest#*:}
    [[ "$text" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<([^\>]+)\> ]] || continue
    header=${BASH_REMATCH[1]}
    if ui_header "$header"; then
      echo "layer check: ${file#"$src"/}:$line includes <$header> (src/$folder is UI-free: QtCore at most)" >&2
      bad=1
    fi
  done
done
[ $bad -eq 0 ] && echo "layer check: every include points down"
exit $bad
