#!/usr/bin/env bash
# Tiles benchmarks (never part of the test run; run on a quiet machine):
#   1. cutting a 16384 x 8192 JPEG into its cube-map tiles vs `vips dzsave` of the same photo,
#      time and peak memory, and the peak memory of cutting a 30000 x 15000 photo against
#      2 GiB (kivra_bench_tiles_cut --large);
#   2. the tour player with tiles vs today's player and Photo Sphere Viewer (its plain and its
#      tiles adapter) at 8K and 16K, every viewer measured the same way on the frames it draws
#      (player_bench.mjs, view_check.mjs): first view (the first frame showing the panorama),
#      sharp view (the first frame whose centre matches the photo reprojected at the screen's
#      density), bytes by each, script bytes before the first view, 95th-percentile drag
#      frame, and the same views and bytes under 20 Mbit/s throttling; cases interleaved,
#      medians of RUNS rounds (5 unless set).
# Every figure is also printed as a ratio against the baselines of the same run.
# SIZES=5120 RUNS=1 LARGE=0 bench/tiles/run.sh checks that everything runs on a small input.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIVRA_BUILD_BENCH=ON >/dev/null
cmake --build build -j2 --target kivra kivra_bench_tiles_cut
large=--large
[ "${LARGE:-1}" = 0 ] && large=
build/bench/kivra_bench_tiles_cut $large ${PHOTO:-}
node bench/tiles/player_bench.mjs --sizes "${SIZES:-8192,16384}" --runs "${RUNS:-5}"
