#!/usr/bin/env bash
# Installs what is missing, builds and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh run
cmake -S . -B build -DQUORVA_TESTS=OFF -DQUORVA_BENCH=OFF >/dev/null
cmake --build build -j"$(nproc)"
exec build/quorva-for-reddit "$@"
