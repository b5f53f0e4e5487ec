#!/usr/bin/env bash
# Installs Debian 13's FFmpeg (7.1) beside the system's 5.1, for the test run on a second FFmpeg
# version, and prints the folder of its two wrappers, "ffmpeg" and "ffprobe".
#
# The copy lives outside the repository (ORVANE_FFMPEG7_ROOT, default /var/cache/orvane-ffmpeg7),
# so every clone on this machine shares it; it is made once (about 90 s) and kept. A root that an
# interrupted run left half made has no finished marker and is made again. Needs root (debootstrap
# and chroot). The Debian mirror is the one the machine's own apt sources name.
#
# The wrappers run the root's programs through the root's own dynamic loader and libraries: no
# chroot or mount is needed to run them, and paths mean the same inside and outside.
set -euo pipefail

root="${ORVANE_FFMPEG7_ROOT:-/var/cache/orvane-ffmpeg7}"
system="$root/trixie"
wrappers="$root/bin"
finished="$root/.finished"

# The first Debian archive of the machine's apt sources that serves its own release (not the
# security or update suites, not another vendor's repository).
debian_mirror() {
  local codename
  codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
  local file
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    # deb822 stanzas: an URIs line and a Suites line that holds the release's own name.
    awk -v codename="$codename" '
      function flush() { if (uris != "" && suites ~ ("(^| )" codename "( |$)") && types ~ /(^| )deb( |$)/) { split(uris, u, " "); print u[1]; found = 1; exit } uris = ""; suites = ""; types = "" }
      /^[ \t]*$/ { flush(); next }
      /^[ \t]*#/ { next }
      tolower($1) == "uris:" { $1 = ""; uris = substr($0, 2) }
      tolower($1) == "suites:" { $1 = ""; suites = substr($0, 2) }
      tolower($1) == "types:" { $1 = ""; types = substr($0, 2) }
      END { if (!found) flush() }
    ' "$file" | head -n 1
  done
  local list
  for list in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$list" ] || continue
    # "deb [options] URI suite components…"
    awk -v codename="$codename" '
      $1 == "deb" { i = 2; if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ } if ($(i + 1) == codename) { print $i; exit } }
    ' "$list"
  done
}

wrappers_ready() {
  [ -f "$finished" ] && [ -x "$wrappers/ffmpeg" ] && [ -x "$wrappers/ffprobe" ] &&
    "$wrappers/ffmpeg" -hide_banner -version >/dev/null 2>&1
}

if wrappers_ready; then
  echo "$wrappers"
  exit 0
fi

mkdir -p "$root"
# One maker at a time: test runs of several clones may start together.
exec 9>"$root.lock"
flock 9
if wrappers_ready; then
  echo "$wrappers"
  exit 0
fi

command -v debootstrap >/dev/null 2>&1 || { echo "debootstrap is missing: run scripts/install-deps.sh" >&2; exit 1; }
mirror="$(debian_mirror | head -n 1)"
if [ -z "$mirror" ]; then
  echo "no Debian mirror found in the apt sources (/etc/apt/sources.list, /etc/apt/sources.list.d/)" >&2
  exit 1
fi

rm -f "$finished"
rm -rf "$system" "$wrappers"
echo "installing Debian 13's ffmpeg into $system from $mirror (once)" >&2
debootstrap --variant=minbase trixie "$system" "$mirror" >"$root/debootstrap.log" 2>&1 ||
  { echo "debootstrap failed; see $root/debootstrap.log" >&2; exit 1; }
DEBIAN_FRONTEND=noninteractive chroot "$system" apt-get install -y -qq --no-install-recommends ffmpeg \
  >"$root/apt.log" 2>&1 || { echo "installing ffmpeg in $system failed; see $root/apt.log" >&2; exit 1; }
# Nothing of the package cache is needed to run the programs.
chroot "$system" apt-get clean >/dev/null 2>&1 || true

mkdir -p "$wrappers"
for tool in ffmpeg ffprobe; do
  cat >"$wrappers/$tool" <<EOF
#!/bin/sh
# Debian 13's $tool, run with its own loader and libraries (made by scripts/install-ffmpeg7.sh).
L='$system/usr/lib/x86_64-linux-gnu'
GCONV_PATH="\$L/gconv" exec "\$L/ld-linux-x86-64.so.2" --library-path "\$L:\$L/pulseaudio:\$L/blas:\$L/lapack" '$system/usr/bin/$tool' "\$@"
EOF
  chmod 0755 "$wrappers/$tool"
done
"$wrappers/ffmpeg" -hide_banner -version >/dev/null || { echo "the installed ffmpeg does not run" >&2; exit 1; }
touch "$finished"
echo "$wrappers"
