#!/usr/bin/env bash
# Installs everything, builds, and starts the program.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$here/scripts/install-deps.sh"
bash "$here/scripts/build.sh"
exec "${ORVANE_BUILD_DIR:-$here/out/build}/bin/orvane-tool" "$@"
