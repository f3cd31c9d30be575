#!/usr/bin/env bash
# Tiles benchmarks (never part of the test run; run on a quiet machine):
#   1. cutting a 16384 x 8192 JPEG into its cube-map tiles vs `vips dzsave` of the same photo,
#      time and peak memory (kivra_bench_tiles_cut);
#   2. the tour player with tiles vs today's player and Photo Sphere Viewer at 8K and 16K:
#      script bytes, first view, 95th-percentile drag frame, and the first sharp view under
#      20 Mbit/s throttling (player_bench.mjs).
# SIZES=5120 RUNS=1 bench/tiles/run.sh checks that everything runs on a small input.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIVRA_BUILD_BENCH=ON >/dev/null
cmake --build build -j2 --target kivra kivra_bench_tiles_cut
build/bench/kivra_bench_tiles_cut ${PHOTO:-}
node bench/tiles/player_bench.mjs --sizes "${SIZES:-8192,16384}" --runs "${RUNS:-3}"
