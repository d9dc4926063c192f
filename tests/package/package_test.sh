#!/usr/bin/env bash
# Makes the .deb with scripts/package.sh, checks what it holds (file list, control fields, desktop entry,
# metainfo, lintian), installs it with dpkg -i, runs tarnwick-data --version and the window under Xvfb from
# /usr as an unprivileged user with a fresh HOME (the data folder must appear in ~/.local/share/tarnwick; a
# second start with a mailto: link must hand it to the window), removes it with dpkg -r and checks that
# nothing of it is left under /usr. Needs root (dpkg) on a throwaway machine; cleans up after itself.
# Usage: package_test.sh SOURCE_DIR PACKAGE_BUILD_DIR   (a release build of its own in PACKAGE_BUILD_DIR, as
#                                                         scripts/package.sh makes it for users)
#        package_test.sh SOURCE_DIR --from BUILD_DIR    (the programs of an existing build, as they are: the test
#                                                         command packages its test build so)
set -euo pipefail
src=$1
if [ "$2" = --from ]; then
  from=$3 build=$3
else
  from="" build=$2
fi
user=nobody
app_id=org.tarnwick.Tarnwick

fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "== $* ($(date +%T))"; }

[ "$(id -u)" -eq 0 ] || fail "needs root: it installs the package with dpkg"
for tool in dpkg-deb dpkg-shlibdeps lintian desktop-file-validate appstreamcli xvfb-run xwininfo runuser; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps.sh test installs it)"
done
if dpkg-query -W -f='${Status}' tarnwick 2>/dev/null | grep -q "install ok installed"; then
  fail "a tarnwick package is installed already; this test only removes what it installed"
fi

work=$(mktemp -d /tmp/tarnwick-package.XXXXXX)
chmod 755 "$work"
installed=0
window=""
cleanup() {
  [ -n "$window" ] && kill "$window" 2>/dev/null || true
  [ "$installed" = 1 ] && dpkg -r tarnwick >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

step "building the package"
deb=$(TARNWICK_PACKAGE_BUILD="$build" TARNWICK_PACKAGE_FROM="$from" TARNWICK_PACKAGE_OUT="$work/out" \
  "$src/scripts/package.sh" | tail -n 1)
[ -f "$deb" ] || fail "package.sh wrote no package"
version=$(sed -n 's/^project(Tarnwick VERSION \([0-9.]*\) .*/\1/p' "$src/CMakeLists.txt")
arch=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "tarnwick_${version}_${arch}.deb" ] || fail "package named $(basename "$deb")"

step "contents"
expected="./usr/bin/tarnwick
./usr/bin/tarnwick-data
./usr/libexec/tarnwick/tarnwick-data-mail
./usr/libexec/tarnwick/vezevod
./usr/share/applications/$app_id.desktop
./usr/share/bash-completion/completions/tarnwick-data
./usr/share/doc/tarnwick/changelog.gz
./usr/share/doc/tarnwick/copyright
./usr/share/icons/hicolor/scalable/apps/$app_id.svg
./usr/share/man/man1/tarnwick-data.1.gz
./usr/share/man/man1/tarnwick.1.gz
./usr/share/metainfo/$app_id.metainfo.xml"
listing=$(dpkg-deb -c "$deb")
files=$(awk '$1 !~ /^d/ {print $6}' <<<"$listing" | sort)
[ "$files" = "$expected" ] || fail "files in the package:
$files"
awk '$2 != "root/root" {bad = 1; print} END {exit bad}' <<<"$listing" || fail "files not owned by root"
for f in usr/bin/tarnwick usr/bin/tarnwick-data usr/libexec/tarnwick/tarnwick-data-mail usr/libexec/tarnwick/vezevod; do
  grep -q "^-rwxr-xr-x .* \./$f\$" <<<"$listing" || fail "$f is not an executable of mode 0755"
done

[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "control Version is not $version"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for lib in libqt6widgets6 libqt6network6 libgmime-3.0-0 libcurl4 libc6; do
  grep -q "\b$lib\b" <<<"$depends" || fail "Depends lacks $lib"
done
grep -Eq -- '-dev\b|qt6-base-dev|libgtest|libbenchmark' <<<"$depends" && fail "Depends names build-only packages"

step "desktop entry, metainfo, lintian"
dpkg-deb -x "$deb" "$work/root"
desktop=$work/root/usr/share/applications/$app_id.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate"
for line in "Name=Tarnwick" "Name\[ja\]=." "Comment\[ja\]=." "Categories=Network;Email;" \
            "MimeType=x-scheme-handler/mailto;" "Exec=tarnwick %u" "Icon=$app_id"; do
  grep -q "^$line" "$desktop" || fail "desktop entry lacks $line"
done
appstreamcli validate --no-net "$work/root/usr/share/metainfo/$app_id.metainfo.xml" || fail "appstreamcli validate"
grep -q "<release version=\"$version\"" "$work/root/usr/share/metainfo/$app_id.metainfo.xml" ||
  fail "the metainfo names another release"
lintian --fail-on error --tag-display-limit 0 "$deb" || fail "lintian reports errors"

step "installing"
dpkg -i "$deb" >/dev/null
installed=1
[ "$(/usr/bin/tarnwick --version)" = "tarnwick $version" ] || fail "tarnwick --version"

step "running as $user with a fresh HOME"
home=$work/home
mkdir -p "$home"
chown "$user" "$home"
as_user() { runuser -u "$user" -- env -i HOME="$home" PATH=/usr/bin:/bin LANG=C.UTF-8 "$@"; }
[ "$(as_user tarnwick-data --version)" = "tarnwick-data $version" ] || fail "tarnwick-data --version as $user"
data=$home/.local/share/tarnwick
[ -e "$data" ] && fail "the data folder exists before the first start"

# Inside one X server: the window starts, lays out the user's folder and shows; a second start with a link
# hands the link over and ends at once; the window is still there afterwards.
cat >"$work/session.sh" <<'SESSION'
set -u
data=$HOME/.local/share/tarnwick
tarnwick 2>"$HOME/window.log" &
pid=$!
for _ in $(seq 200); do
  [ -f "$data/★MAilData/vbmdata10.data" ] && xwininfo -root -tree 2>/dev/null | grep -q '"Tarnwick"' && break
  sleep 0.1
done
xwininfo -root -tree | grep -q '"Tarnwick"' || { echo "no window titled Tarnwick"; kill $pid; exit 1; }
start=$(date +%s%N)
timeout 20 tarnwick 'mailto:taro@example.jp?subject=%E8%A6%8B%E7%A9%8D' || { echo "second start: $?"; kill $pid; exit 1; }
echo "second start handed the link over in $(( ($(date +%s%N) - start) / 1000000 )) ms"
sleep 0.5
kill -0 $pid || { echo "the window ended"; exit 1; }
kill $pid
wait $pid 2>/dev/null
exit 0
SESSION
as_user xvfb-run -a -s "-screen 0 1280x800x24" bash "$work/session.sh" || {
  cat "$home/window.log" >&2 || true
  fail "the window under Xvfb"
}

for entry in ★MAilData 添付フォルダ ■TextQuickSave ★MAilData/vbmdata.data ★MAilData/VBMASTER.INI \
             ★MAilData/vbmdata1.data ★MAilData/vbmdata10.data; do
  [ -e "$data/$entry" ] || fail "$data/$entry was not made at the first start"
done
[ "$(stat -c %U "$data/★MAilData")" = "$user" ] || fail "the data folder does not belong to $user"
# The companion sees the window's folder without --folder.
listed=$(as_user tarnwick-data list) || fail "tarnwick-data list without --folder"
grep -q '^vbmdata10.data' <<<"$listed" || fail "tarnwick-data list without --folder: $listed"
# Nothing was written beside the installed programs.
leftover=$(find /usr/bin /usr/libexec/tarnwick -newer "$deb" \( -name '*MAilData*' -o -name 'tarnwick.*' -o -name vbmail.ini \) )
[ -z "$leftover" ] || fail "written under /usr: $leftover"

step "removing"
dpkg -r tarnwick >/dev/null
installed=0
while read -r f; do
  [ -e "${f#.}" ] && fail "${f#.} is left after dpkg -r"
done <<<"$expected"
left=$(find /usr -name '*tarnwick*' 2>/dev/null || true)
[ -z "$left" ] || fail "left under /usr after dpkg -r: $left"
if [ -f /usr/share/applications/mimeinfo.cache ] && grep -q "$app_id" /usr/share/applications/mimeinfo.cache; then
  fail "the mailto handler is still registered after dpkg -r"
fi
[ -f "$data/★MAilData/vbmdata.data" ] || fail "removal touched the user's data"
step "done"
