#!/usr/bin/env bash
# Runs every benchmark script in this folder (bench/*.bench.sh) against the given build
# folder and prints their figures. Benchmarks never run in CI.
set -euo pipefail
build_dir=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
shopt -s nullglob
scripts=("$here"/*.bench.sh)
if [ ${#scripts[@]} -eq 0 ]; then
  echo "bench: no benchmarks yet"
  exit 0
fi
for script in "${scripts[@]}"; do
  echo "== $(basename "$script" .bench.sh)"
  bash "$script" "$build_dir"
done
