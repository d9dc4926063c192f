#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) and runs each briefly on the fixtures.
# FUZZ_SECONDS sets the time per target (30 by default); run longer by hand. FUZZ_SECONDS=0 skips fuzzing
# (libFuzzer itself would read 0 as "no limit" and never end).
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${FUZZ_SECONDS:-30}
if [ "$secs" = 0 ]; then echo "fuzz: skipped (FUZZ_SECONDS=0)"; exit 0; fi
ls fuzz/*_fuzz.cpp >/dev/null 2>&1 || exit 0
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DTARNWICK_FUZZ=ON -DTARNWICK_TESTS=OFF \
  -DTARNWICK_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=undefined" >/dev/null
status=0
for src in fuzz/*_fuzz.cpp; do
  name=$(basename "$src" .cpp)
  cmake --build build-fuzz --target "$name" -j2 >/dev/null
  corpus=$(mktemp -d)
  seeds=tests/fixtures
  [ -d "fuzz/seeds/$name" ] && seeds="fuzz/seeds/$name"
  cp -r "$seeds"/. "$corpus"/ 2>/dev/null || true
  echo "fuzz: $name for ${secs}s"
  if ! ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=offscreen build-fuzz/fuzz/"$name" -max_total_time="$secs" \
        -rss_limit_mb=4096 -max_len=65536 "$corpus" > "build-fuzz/$name.log" 2>&1; then
    echo "fuzz: $name FOUND A FAULT"; tail -50 "build-fuzz/$name.log"; status=1
  else
    grep -E "Done [0-9]+ runs" "build-fuzz/$name.log" || tail -2 "build-fuzz/$name.log"
  fi
  rm -rf "$corpus"
done
exit $status
