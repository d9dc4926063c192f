#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer, UndefinedBehaviorSanitizer, leak checking) and
# runs each briefly on its seeds (fuzz/seeds/TARGET) and past crashers (fuzz/crashers/TARGET).
# FUZZ_SECONDS sets the time per target (20 by default: all targets together about a minute); run longer by
# hand. FUZZ_SECONDS=0 skips fuzzing (libFuzzer itself would read 0 as "no limit" and never end).
# An input that fails is kept in build-fuzz/artifacts/TARGET/; once the fault is fixed, add it to
# fuzz/crashers/TARGET/, where the normal test run replays it (tests/fuzz).
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${FUZZ_SECONDS:-20}
if [ "$secs" = 0 ]; then echo "fuzz: skipped (FUZZ_SECONDS=0)"; exit 0; fi
ls fuzz/*_fuzz.cpp >/dev/null 2>&1 || exit 0
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DTARNWICK_FUZZ=ON -DTARNWICK_TESTS=OFF \
  -DTARNWICK_BENCH=OFF -DTARNWICK_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link" >/dev/null
targets=()
for src in fuzz/*_fuzz.cpp; do targets+=("$(basename "$src" .cpp)"); done
cmake --build build-fuzz --target "${targets[@]}" -j2 >/dev/null
status=0
for name in "${targets[@]}"; do
  corpus=$(mktemp -d)
  for seeds in "fuzz/seeds/$name" "fuzz/crashers/$name"; do
    [ -d "$seeds" ] && cp -r "$seeds"/. "$corpus"/
  done
  [ -n "$(ls -A "$corpus")" ] || cp -r tests/fixtures/. "$corpus"/
  mkdir -p "build-fuzz/artifacts/$name"
  echo "fuzz: $name for ${secs}s"
  if ! QT_QPA_PLATFORM=offscreen build-fuzz/fuzz/"$name" -max_total_time="$secs" -rss_limit_mb=4096 \
        -max_len=65536 -artifact_prefix="build-fuzz/artifacts/$name/" "$corpus" > "build-fuzz/$name.log" 2>&1; then
    echo "fuzz: $name FOUND A FAULT (input kept in build-fuzz/artifacts/$name/)"; tail -60 "build-fuzz/$name.log"
    status=1
  else
    grep -E "Done [0-9]+ runs" "build-fuzz/$name.log" || tail -2 "build-fuzz/$name.log"
  fi
  rm -rf "$corpus"
done
exit $status
