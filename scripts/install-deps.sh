#!/usr/bin/env bash
# Installs every system package and npm package the build, the program and the tests need.
# Safe to run again: apt and npm skip what is already there.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$here/scripts/local-node.sh"
use_local_node

packages=(
  build-essential cmake pkg-config git ca-certificates curl
  libgtk-3-dev libwebkit2gtk-4.1-dev webkit2gtk-driver
  libcurl4-openssl-dev zlib1g-dev libbrotli-dev libssl-dev
  nlohmann-json3-dev libfmt-dev libgtest-dev libgmock-dev libjpeg-dev
  xvfb xauth xdotool x11-utils openbox dbus-x11 fonts-noto-cjk libgl1-mesa-dri
  ffmpeg openssl python3 desktop-file-utils dbus-daemon shared-mime-info
  debootstrap util-linux
)
# Node.js comes with the machine where it is there; Debian's own is the fallback, and where it is
# too old for the page build it only fetches the registry's Node.js below.
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get -o DPkg::Lock::Timeout=300 update -qq
  apt-get -o DPkg::Lock::Timeout=300 install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm in a stripped environment needs the machine's CA settings passed through.
for v in NODE_EXTRA_CA_CERTS SSL_CERT_FILE SSL_CERT_DIR; do
  [ -n "${!v:-}" ] && export "$v"
done
# A Node.js too old for the page build: the npm registry's build of Node.js (the packages ship the
# official binary in their tarball, no install script) and npm, into out/node/ of the checkout.
registry_node_version=24.22.0
registry_npm_version=11.19.1
if ! node_fits node; then
  case "$(uname -m)" in
    x86_64) node_arch=x64 ;;
    aarch64 | arm64) node_arch=arm64 ;;
    *) echo "Node.js $(node --version 2>/dev/null || echo '(none)') is too old for the page build, and the npm registry has no Node.js for $(uname -m)" >&2; exit 1 ;;
  esac
  echo "Node.js $(node --version 2>/dev/null || echo '(none)') is too old for the page build (^20.19, ^22.12 or >=24): installing Node.js $registry_node_version from the npm registry into out/node/"
  # A broken earlier copy goes, so that the machine's own npm does the install.
  rm -rf "$local_node_dir"
  hash -r
  mkdir -p "$local_node_dir"
  npm install --prefix "$local_node_dir" --no-save --ignore-scripts --no-audit --no-fund --loglevel=error \
    "node-linux-$node_arch@$registry_node_version" "npm@$registry_npm_version"
  use_local_node
  if ! node_fits node; then
    echo "the Node.js installed into out/node/ does not run here" >&2
    exit 1
  fi
fi

for dir in ui tests/e2e; do
  if [ -f "$here/$dir/package.json" ]; then
    (cd "$here/$dir" && if [ -f package-lock.json ]; then npm ci --no-audit --no-fund --loglevel=error; else npm install --no-audit --no-fund --loglevel=error; fi)
  fi
done
