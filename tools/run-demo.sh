#!/usr/bin/env bash
# Runs the launcher's main job from a build tree.
set -euo pipefail
build=${1:?usage: run-demo.sh BUILD_DIR}
exec "$build/src/ketrona-launcher"
