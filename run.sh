#!/usr/bin/env bash
# Installs what is missing, builds the kit and runs a capture on a sample image.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$ROOT/scripts/setup.sh"

ensure_packages
BUILD="$ROOT/build"
configure_build "$BUILD"
cmake --build "$BUILD"
echo "Built $BUILD/ridgekit/libridgekit.so"
