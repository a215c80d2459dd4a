# shellcheck shell=bash
# A minimal Debian 12 for the tools that install the packages into one;
# sourced by them, not run. As root, in a mount namespace of the caller's own
# (unshare --mount), so that every mount below goes when the caller ends.
#
# The root comes from debootstrap --variant=minbase bookworm, from the Debian
# 12 source this machine's apt is configured with (its sources.list and
# sources.list.d, as apt itself reads them), and is kept in
# $VARTEK_DEBOOTSTRAP_CACHE (default /var/cache/vartek-debootstrap): base/ is
# the root, made again when it is missing or unfinished; archives/ keeps the
# packages apt fetched, for the next run. Each use of the root is a stage: an
# overlay on base/ that the stage's installs go into, base/ staying as it is.

debian_cache="${VARTEK_DEBOOTSTRAP_CACHE:-/var/cache/vartek-debootstrap}"
debian_base="$debian_cache/base"

# "URI RELEASE COMPONENT" of each Debian 12 entry apt has, for this machine's
# architecture: bookworm itself, its updates and its security archive.
debian_entries() {
  local arch
  arch="$(dpkg --print-architecture)"
  apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT) $(ORIGIN) $(ARCHITECTURE)' \
    'Identifier: Packages' |
    awk -v arch="$arch" '$4 == "Debian" && $5 == arch && $2 ~ /^bookworm(-[a-z]+)?$/ { print $1, $2, $3 }' |
    sort -u
}

# The value apt has for option $1, empty when it has none.
debian_apt_option() {
  local value=""
  eval "$(apt-config shell value "$1")"
  echo "$value"
}

# What apt is told of the archive's dates and of a proxy, for apt in the root.
debian_apt_conf() {
  local name value
  for name in Acquire::Check-Valid-Until Acquire::Check-Date Acquire::http::Proxy \
    Acquire::https::Proxy; do
    value="$(debian_apt_option "$name")"
    [ -z "$value" ] || echo "$name \"$value\";"
  done
}

debian_make_base() {
  # One tool at a time: apt in every stage locks the one archives/ folder.
  mkdir -p "$debian_cache"
  exec 9>"$debian_cache/lock"
  if ! flock -n 9; then
    echo "waiting for another tool that uses $debian_cache" >&2
    flock 9
  fi
  if [ -e "$debian_base/.vartek-complete" ]; then
    return 0
  fi
  local entries mirror proxy
  entries="$(debian_entries)"
  mirror="$(echo "$entries" | awk '$2 == "bookworm" && $3 == "main" { print $1; exit }')"
  if [ -z "$mirror" ]; then
    echo "apt on this machine has no Debian 12 (bookworm main) source to make the root from" >&2
    return 1
  fi
  command -v debootstrap >/dev/null ||
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends debootstrap >&2
  echo "== making a minimal Debian 12 in $debian_base from $mirror (once)" >&2
  rm -rf "$debian_base"
  mkdir -p "$debian_base" "$debian_cache/archives/partial"
  proxy="$(debian_apt_option Acquire::http::Proxy)"
  http_proxy="${proxy:-${http_proxy:-}}" \
    debootstrap --variant=minbase --cache-dir="$debian_cache/archives" bookworm "$debian_base" \
    "$mirror" >&2
  rm -f "$debian_base/etc/apt/sources.list"
  echo "$entries" | awk '{ print "deb " $1 " " $2 " " $3 }' >"$debian_base/etc/apt/sources.list.d/debian.list"
  debian_apt_conf >"$debian_base/etc/apt/apt.conf.d/50vartek-host"
  touch "$debian_base/.vartek-complete"
}

# Mounts stage $1 under $2 (made) and prepares it for apt and the programs.
debian_stage() {
  local name="$1" work="$2"
  mkdir -p "$work/upper" "$work/work" "$work/root"
  mount -t overlay overlay \
    -o "lowerdir=$debian_base,upperdir=$work/upper,workdir=$work/work" "$work/root"
  local root="$work/root"
  mount -t proc proc "$root/proc"
  mount --rbind /sys "$root/sys"
  mount --rbind /dev "$root/dev"
  mount -t tmpfs tmpfs "$root/run"
  mount -t tmpfs tmpfs "$root/tmp"
  mount --bind "$debian_cache/archives" "$root/var/cache/apt/archives"
  cp -L /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
  echo "$name" >"$root/etc/debian_chroot"
}

# apt-get in the root at $1 with the rest as its arguments, without questions.
debian_apt() {
  local root="$1"
  shift
  chroot "$root" env DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8 apt-get -q -y "$@"
}

# "PACKAGE INSTALLED-SIZE-KiB" of every package installed in the root at $1.
debian_installed() {
  chroot "$1" dpkg-query -W -f='${db:Status-Status} ${Package} ${Installed-Size}\n' |
    awk '$1 == "installed" { print $2, ($3 == "" ? 0 : $3) }' | sort
}
