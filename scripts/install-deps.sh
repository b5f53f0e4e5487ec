#!/usr/bin/env bash
# Installs every system package and npm package the build, the program and the tests need.
# Safe to run again: apt and npm skip what is already there.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

packages=(
  build-essential cmake pkg-config git ca-certificates curl
  libgtk-3-dev libwebkit2gtk-4.1-dev webkit2gtk-driver
  libcurl4-openssl-dev zlib1g-dev libbrotli-dev libssl-dev
  nlohmann-json3-dev libfmt-dev libgtest-dev libgmock-dev
  xvfb xauth xdotool x11-utils openbox dbus-x11 fonts-noto-cjk libgl1-mesa-dri
  ffmpeg openssl python3 desktop-file-utils dbus-daemon shared-mime-info
  debootstrap util-linux
)
# Node.js 20 or newer comes with the machine where it is there; Debian's own is the fallback.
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
for dir in ui tests/e2e; do
  if [ -f "$here/$dir/package.json" ]; then
    (cd "$here/$dir" && if [ -f package-lock.json ]; then npm ci --no-audit --no-fund --loglevel=error; else npm install --no-audit --no-fund --loglevel=error; fi)
  fi
done
