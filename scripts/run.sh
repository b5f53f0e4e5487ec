#!/usr/bin/env bash
# Installs everything, builds the program (not the tests), and starts it.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$here/scripts/install-deps.sh"
bash "$here/scripts/build.sh" orvane-tool
exec "${ORVANE_BUILD_DIR:-$here/out/build}/bin/orvane-tool" "$@"
