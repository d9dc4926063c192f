#!/usr/bin/env bash
# Builds the Debian package dist/tarnwick_<version>_<arch>.deb from this checkout.
# Its own build directory (build-package/, or $TARNWICK_PACKAGE_BUILD) holds a release build of the programs
# only, with Debian's hardening flags; the test build and its sanitizers are left alone.
# TARNWICK_PACKAGE_FROM=DIR instead packages the programs of an existing build directory as they are (the test
# command's package test packages its own test build so, to check the packaging without a second build); the
# programs are stripped on the way into the package.
# Needs cmake, ninja, dpkg-dev (dpkg-shlibdeps) and the build dependencies of scripts/install-deps.sh run.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
build=${TARNWICK_PACKAGE_BUILD:-$src/build-package}
out=${TARNWICK_PACKAGE_OUT:-$src/dist}
from=${TARNWICK_PACKAGE_FROM:-}

if [ -n "$from" ]; then
  build=$from
  cmake --build "$build" -j"${TARNWICK_JOBS:-2}" --target Tarnwick tarnwick-data tarnwick-data-mail vezevod \
    install-files >/dev/null
else
  launcher=()
  if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  fi
  export DEB_BUILD_MAINT_OPTIONS=hardening=+all
  cppflags=$(dpkg-buildflags --get CPPFLAGS)
  cxxflags=$(dpkg-buildflags --get CXXFLAGS)
  # Linked stripped: the package carries no debugging symbols.
  ldflags="$(dpkg-buildflags --get LDFLAGS) -s"

  cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DTARNWICK_TESTS=OFF -DTARNWICK_BENCH=OFF -DTARNWICK_FUZZ=OFF \
    -DCMAKE_INSTALL_PREFIX=/usr \
    "-DCMAKE_CXX_FLAGS=$cppflags $cxxflags" "-DCMAKE_EXE_LINKER_FLAGS=$ldflags" "${launcher[@]}" >/dev/null
  cmake --build "$build" -j"${TARNWICK_JOBS:-2}" --target Tarnwick tarnwick-data vezevod install-files
fi
rm -rf "$build/_packages"
(cd "$build" && cpack -G DEB -D CPACK_STRIP_FILES=ON -B "$build/_packages" >/dev/null)
debs=("$build"/_packages/tarnwick_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "package.sh: cpack made no single .deb" >&2; exit 1; }
mkdir -p "$out"
cp "${debs[0]}" "$out/"
echo "$out/$(basename "${debs[0]}")"
