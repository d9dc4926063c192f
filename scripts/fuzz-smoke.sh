#!/usr/bin/env bash
# Runs each libFuzzer target briefly on its seeds (fuzz/seeds/TARGET) and past crashers (fuzz/crashers/TARGET),
# under AddressSanitizer, UndefinedBehaviorSanitizer and leak checking.
# FUZZ_BUILD=DIR takes the targets from a build that has them (a sanitized clang build: TARNWICK_FUZZ is on
# there, as in ./test's build/); otherwise they are built with clang in build-fuzz/ first.
# The targets run side by side for FUZZ_SECONDS each (30 by default): three targets on two cores take 30 s,
# about a minute of processor time in all, 20 s each. Run longer by hand. FUZZ_SECONDS=0 skips fuzzing
# (libFuzzer itself would read 0 as "no limit" and never end).
# An input that fails is kept in BUILD/fuzz/artifacts/TARGET/; once the fault is fixed, add it to
# fuzz/crashers/TARGET/, where the normal test run replays it (tests/fuzz).
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${FUZZ_SECONDS:-30}
if [ "$secs" = 0 ]; then echo "fuzz: skipped (FUZZ_SECONDS=0)"; exit 0; fi
ls fuzz/*_fuzz.cpp >/dev/null 2>&1 || exit 0
targets=()
for src in fuzz/*_fuzz.cpp; do targets+=("$(basename "$src" .cpp)"); done
build=${FUZZ_BUILD:-}
if [ -z "$build" ] || ! grep -q '^TARNWICK_FUZZ:BOOL=ON$' "$build/CMakeCache.txt" 2>/dev/null; then
  build=build-fuzz
  launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  CXX=clang++ cmake -S . -B "$build" -G Ninja -DTARNWICK_FUZZ=ON -DTARNWICK_TESTS=OFF \
    -DTARNWICK_BENCH=OFF -DTARNWICK_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
fi
cmake --build "$build" --target "${targets[@]}" -j2 >/dev/null
fuzz_one() {  # name: runs one target, its output in BUILD/fuzz/NAME.log; fails when it found a fault
  local name=$1 corpus
  corpus=$(mktemp -d)
  for seeds in "fuzz/seeds/$name" "fuzz/crashers/$name"; do
    [ -d "$seeds" ] && cp -r "$seeds"/. "$corpus"/
  done
  [ -n "$(ls -A "$corpus")" ] || cp -r tests/fixtures/. "$corpus"/
  mkdir -p "$build/fuzz/artifacts/$name"
  local code=0
  QT_QPA_PLATFORM=offscreen "$build/fuzz/$name" -max_total_time="$secs" -rss_limit_mb=4096 \
    -max_len=65536 -artifact_prefix="$build/fuzz/artifacts/$name/" "$corpus" > "$build/fuzz/$name.log" 2>&1 || code=$?
  rm -rf "$corpus"
  return $code
}
status=0
pids=()
names=()
finish() {  # waits for the oldest target still running and reports it
  local name=${names[0]} pid=${pids[0]}
  names=("${names[@]:1}")
  pids=("${pids[@]:1}")
  if ! wait "$pid"; then
    echo "fuzz: $name FOUND A FAULT (input kept in $build/fuzz/artifacts/$name/)"; tail -60 "$build/fuzz/$name.log"
    status=1
  else
    echo "fuzz: $name for ${secs}s: $(grep -E "Done [0-9]+ runs" "$build/fuzz/$name.log" || tail -1 "$build/fuzz/$name.log")"
  fi
}
for name in "${targets[@]}"; do
  fuzz_one "$name" &
  pids+=($!)
  names+=("$name")
done
while [ ${#pids[@]} -gt 0 ]; do finish; done
exit $status
