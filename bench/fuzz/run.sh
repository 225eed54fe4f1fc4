#!/usr/bin/env bash
# scripts/bench fuzz [seconds]: fuzzes the video input path (Annex B framing and the decode
# pipeline) under AddressSanitizer for a bounded time (default 60 s, or FUZZ_SECONDS).
# With clang's libFuzzer available it runs a coverage-guided libFuzzer target; otherwise a
# mutation driver built with gcc -fsanitize=address. Seeds are real access units of a small clip
# made with the ffmpeg tool. Builds into build-fuzz; never part of scripts/test.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out=${FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${1:-${FUZZ_SECONDS:-60}}
mkdir -p "$out"
sources=(
  "$root/bench/fuzz/fuzz_decode.cpp"
  "$root/src/core/cast/H264AnnexB.cpp" "$root/src/core/cast/DecodePipeline.cpp"
  "$root/src/core/cast/H264Decoder.cpp" "$root/src/core/cast/VideoFrame.cpp"
  "$root/src/core/cast/MediaClock.cpp" "$root/src/core/cast/VtLog.cpp"
)
read -r -a deps <<<"$(pkg-config --cflags --libs Qt6Core libavcodec libavutil)"
common=(-std=c++20 -g -O1 -fPIC -fno-omit-frame-pointer -I"$root/src/core" -DQT_NO_CAST_FROM_ASCII)

# The plain driver: makes the seeds, and is the fuzzer where libFuzzer is missing.
cxx=${CXX:-g++}
"$cxx" "${common[@]}" -fsanitize=address,undefined "${sources[@]}" "${deps[@]}" -o "$out/fuzz_decode_driver"
clip="$out/seed-clip.h264"
if [ ! -s "$clip" ]; then
  ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=64x64:rate=30 -t 1 -c:v libx264 \
    -profile:v baseline -bf 0 -x264-params slices=1:sliced-threads=0:aud=1:repeat-headers=1:keyint=10 \
    -pix_fmt yuv420p -f h264 "$clip"
fi
rm -rf "$out/seeds"
"$out/fuzz_decode_driver" --make-seeds "$clip" "$out/seeds"
mkdir -p "$out/corpus"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
if command -v clang++ >/dev/null && echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long){return 0;}' \
     | clang++ -x c++ -fsanitize=fuzzer - -o "$out/.probe" 2>/dev/null; then
  clang++ "${common[@]}" -DZQ_LIBFUZZER -fsanitize=fuzzer,address,undefined "${sources[@]}" "${deps[@]}" \
    -o "$out/fuzz_decode"
  log="$out/fuzz.log"
  "$out/fuzz_decode" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$out/" "$out/corpus" "$out/seeds" 2>"$log" || { tail -40 "$log"; echo "fuzz_crashes: 1"; exit 1; }
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo 0)
  echo "fuzz_engine: libFuzzer"
  echo "fuzz_seconds: $seconds"
  echo "fuzz_runs: $runs"
  echo "fuzz_crashes: 0"
else
  rounds=$(( seconds * 200 ))
  "$out/fuzz_decode_driver" --rounds "$rounds" "$out"/seeds/*
  echo "fuzz_engine: mutation driver (gcc, AddressSanitizer)"
  echo "fuzz_crashes: 0"
fi
