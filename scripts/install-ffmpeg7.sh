#!/usr/bin/env bash
# Installs Debian 13's FFmpeg (7.1) beside the system's 5.1, for the test run on a second FFmpeg
# version, and prints the folder of its two wrappers, "ffmpeg" and "ffprobe".
#
# The copy lives outside the repository (ORVANE_FFMPEG7_ROOT, default /var/cache/orvane-ffmpeg7),
# so every clone on this machine shares it; it is made once (about 90 s) and kept. A root that an
# interrupted run left half made has no finished marker and is made again. Needs root (debootstrap
# and chroot). The Debian mirror is the first Debian archive the machine's own apt sources name
# (see is_debian_archive).
#
# The wrappers run the root's programs through the root's own dynamic loader and libraries: no
# chroot or mount is needed to run them, and paths mean the same inside and outside.
set -euo pipefail

root="${ORVANE_FFMPEG7_ROOT:-/var/cache/orvane-ffmpeg7}"
system="$root/trixie"
wrappers="$root/bin"
finished="$root/.finished"

# Every source entry of the machine's apt sources, one line each: "URI<tab>suites<tab>components"
# (deb822 stanzas in sources.list.d/*.sources, one-line "deb [options] URI suite components…"
# entries in sources.list and sources.list.d/*.list; "deb-src" and disabled stanzas left out).
apt_source_entries() {
  local file
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    awk '
      function flush() {
        if (uris != "" && types ~ /(^| )deb( |$)/ && tolower(enabled) != "no") {
          n = split(uris, u, " ")
          for (k = 1; k <= n; k++) printf "%s\t%s\t%s\n", u[k], suites, components
        }
        uris = ""; suites = ""; types = ""; components = ""; enabled = ""
      }
      /^[ \t]*$/ { flush(); next }
      /^[ \t]*#/ { next }
      tolower($1) == "uris:" { $1 = ""; uris = substr($0, 2) }
      tolower($1) == "suites:" { $1 = ""; suites = substr($0, 2) }
      tolower($1) == "types:" { $1 = ""; types = substr($0, 2) }
      tolower($1) == "components:" { $1 = ""; components = substr($0, 2) }
      tolower($1) == "enabled:" { enabled = $2 }
      END { flush() }
    ' "$file"
  done
  local list
  for list in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$list" ] || continue
    awk '
      $1 == "deb" {
        i = 2
        if ($i ~ /^\[/) { while (i < NF && $i !~ /\]$/) i++; i++ }
        components = ""
        for (k = i + 2; k <= NF && $k !~ /^#/; k++) components = components (components == "" ? "" : " ") $k
        printf "%s\t%s\t%s\n", $i, $(i + 1), components
      }
    ' "$list"
  done
}

# Whether an apt source entry is Debian's own archive, the one debootstrap can make Debian 13 from:
# - its suites hold a Debian release's own name (bookworm, trixie, …; not only "-security" or
#   "-updates", which are other archives), and its components hold "main";
# - its path is Debian's archive path, /debian (deb.debian.org/debian, ftp.de.debian.org/debian,
#   a mirror's …/debian).
# Other vendors' lists name the release too (Docker's ".../linux/debian bookworm stable", Google's
# "cloud-sdk-bookworm main", NodeSource's "nodistro main"), but carry only their own packages: none
# of them has both a release suite with "main" and the archive at /debian. Neither has the
# security archive (/debian-security), which holds updates only, nor a dated snapshot
# (snapshot.debian.org/archive/debian/DATE), whose Debian 13 would stay as it was on that day.
is_debian_archive() { # uri suites components
  local uri="$1" suites=" $2 " components=" $3 "
  [[ "$components" == *" main "* ]] || return 1
  [[ "$suites" =~ \ (buster|bullseye|bookworm|trixie|forky|duke|sid|unstable|stable|testing|oldstable)\  ]] || return 1
  local path="${uri#*://}"
  [[ "$path" == */* ]] || return 1
  path="/${path#*/}"
  path="${path%/}"
  [[ "$path" == */debian ]]
}

# The first Debian archive of the machine's apt sources (see is_debian_archive).
debian_mirror() {
  local uri suites components
  while IFS=$'\t' read -r uri suites components; do
    if is_debian_archive "$uri" "$suites" "$components"; then
      echo "$uri"
      return 0
    fi
  done < <(apt_source_entries)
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
