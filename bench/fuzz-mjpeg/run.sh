#!/usr/bin/env bash
# scripts/bench fuzz-mjpeg [runs]: fuzzes the MJPEG stream parser under AddressSanitizer and UBSan
# for a fixed number of inputs (default 100000). Seeds are recordings of every live-stream mode of
# zelqora-sim (made with bench_mjpeg --record-all from a release build). Builds into build-fuzz;
# never part of scripts/test.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out=${FUZZ_BUILD_DIR:-$root/build-fuzz}
runs=${1:-100000}
mkdir -p "$out"

release=${BUILD_DIR:-$root/build-release}
jobs=${JOBS:-$(nproc)}
cmake -S "$root" -B "$release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$release" -j "$jobs" --target bench_mjpeg zelqora-sim >&2
seeds="$out/mjpeg-seeds"
rm -rf "$seeds"
"$release/bench/bench_mjpeg" --record-all "$seeds" >&2

read -r -a deps <<<"$(pkg-config --cflags --libs Qt6Core Qt6Gui libjpeg)"
"${CXX:-g++}" -std=c++20 -g -O1 -fPIC -fno-omit-frame-pointer -fsanitize=address,undefined \
  -I"$root/src/core" -I"$root/fixtures" -DQT_NO_CAST_FROM_ASCII \
  "$root/bench/fuzz-mjpeg/fuzz_mjpeg.cpp" "$root/src/core/thumbs/MjpegParser.cpp" "$root/src/core/api/JpegCheck.cpp" \
  "${deps[@]}" -o "$out/fuzz_mjpeg"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
log="$out/fuzz-mjpeg.log"
if "$out/fuzz_mjpeg" --runs "$runs" "$seeds"/*.bin >"$log" 2>&1; then
  cat "$log"
  echo "fuzz_mjpeg_crashes: 0"
else
  tail -40 "$log"
  echo "fuzz_mjpeg_runs: $runs"
  echo "fuzz_mjpeg_crashes: 1"
  exit 1
fi
