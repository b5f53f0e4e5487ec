# shellcheck shell=bash
# Sourced by the scripts that run Node.js. The page build needs Node.js ^20.19, ^22.12 or 24 and
# later (Vite 7, its Svelte plug-in, Vitest 4); where the machine's own is older (Debian 12's is
# 18), install-deps.sh puts one from the npm registry into out/node/ of the checkout, and every
# script puts that one first on PATH.

local_node_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/out/node"
local_node_bin="$local_node_dir/node_modules/.bin"

# Whether the `node` given (a command or a path) runs and is recent enough for the page build.
node_fits() { # node
  local version major minor
  version="$("$1" --version 2>/dev/null)" || return 1
  version="${version#v}"
  IFS=. read -r major minor _ <<<"$version"
  [[ "$major" =~ ^[0-9]+$ && "$minor" =~ ^[0-9]+$ ]] || return 1
  ((major == 20 && minor >= 19)) || ((major == 22 && minor >= 12)) || ((major >= 24))
}

# Puts the checkout's own Node.js, when install-deps.sh brought one, first on PATH.
use_local_node() {
  [ -x "$local_node_bin/node" ] || return 0
  case ":$PATH:" in
    *":$local_node_bin:"*) ;;
    *) export PATH="$local_node_bin:$PATH" ;;
  esac
}
