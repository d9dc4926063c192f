#!/usr/bin/env bash
# Installs, with apt-get, only the Debian packages that are missing.
# Usage: scripts/install-deps.sh run|demo|test|bench
set -euo pipefail
RUN_PKGS=(build-essential cmake ninja-build pkgconf qt6-base-dev qt6-translations-l10n
  libgmime-3.0-dev libcurl4-openssl-dev libsqlite3-dev fonts-ipafont-gothic fonts-motoya-l-maruberi)
# The test build is made with clang (its sanitizer runtimes in libclang-rt) and linked with lld.
TEST_PKGS=(libgtest-dev clang libclang-rt-14-dev lld dovecot-core dovecot-pop3d
  python3 python3-aiosmtpd xvfb xauth openbox xdotool x11-utils  # the window tests under a real X server
  python3-fusepy fuse  # the power-cut tests mount a FUSE file system (as root, /dev/fuse)
  lintian desktop-file-utils appstream)  # the package test checks the .deb with them
# Pictures of the window taken by hand (tests/browser/search_walk.sh, tests/demo/demo_test.sh with a file name)
# need ImageMagick's import as well: apt-get install imagemagick. No test needs it.
# The demo runs the test mail servers.
DEMO_PKGS=(dovecot-core dovecot-pop3d python3 python3-aiosmtpd)
# The benchmarks (run by hand, never by ./test): Google Benchmark, the search benchmark's comparison engine,
# fetchmail for the receive comparison, the test servers, Postfix for the broadcast against a real MTA (its system
# instance is left as Debian sets it up; the benchmark starts a private one).
BENCH_PKGS=(libbenchmark-dev libxapian-dev fetchmail dovecot-core dovecot-pop3d python3 python3-aiosmtpd postfix)
pkgs=("${RUN_PKGS[@]}")
[ "${1:-run}" = test ] && pkgs+=("${TEST_PKGS[@]}")
[ "${1:-run}" = demo ] && pkgs+=("${DEMO_PKGS[@]}")
[ "${1:-run}" = bench ] && pkgs+=("${BENCH_PKGS[@]}")
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
echo "installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
