#!/bin/sh
# A minimal Debian root of another release, kept in the cache folder so that a later run finds it,
# and a command run in it as root: how CI proves Vantrel on a Debian release the machine itself
# does not run.
#
#   tools/debian-root.sh SUITE                 makes the root (once) and prints its folder
#   tools/debian-root.sh SUITE COMMAND [ARG…]  runs the command in it, with /proc and /dev bound
#
# The root comes from the mirror that the system's own apt sources name, through debootstrap; the
# system's apt sources stay as they are. Making it needs root. VANTREL_CACHE chooses the cache
# folder (default: ~/.cache/vantrel).
set -eu

if [ $# -lt 1 ]; then
  echo "usage: $0 SUITE [COMMAND [ARG...]]" >&2
  exit 2
fi
suite=$1
shift
cache=${VANTREL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vantrel}
root="$cache/debian-$suite-root"

if [ ! -f "$root/.complete" ]; then
  mirror=$(sh "$(dirname "$0")/apt-mirror.sh" debian)
  security=$(sh "$(dirname "$0")/apt-mirror.sh" debian-security)
  if [ -z "$mirror" ]; then
    echo "no Debian mirror found in the system's apt sources" >&2
    exit 1
  fi
  command -v debootstrap >/dev/null || {
    echo "debootstrap is not installed (tools/deps.sh installs it)" >&2
    exit 1
  }
  echo "Making a Debian $suite root in $root from $mirror" >&2
  rm -rf "$root"
  mkdir -p "$cache"
  debootstrap --variant=minbase --include=ca-certificates "$suite" "$root" "$mirror" >&2
  {
    echo "deb $mirror $suite main"
    echo "deb $mirror $suite-updates main"
    [ -n "$security" ] && echo "deb $security $suite-security main"
  } > "$root/etc/apt/sources.list"
  rm -f "$root"/etc/apt/sources.list.d/*
  # No daemon starts inside the root when a package is installed.
  printf '#!/bin/sh\nexit 101\n' > "$root/usr/sbin/policy-rc.d"
  chmod +x "$root/usr/sbin/policy-rc.d"
  cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
  touch "$root/.complete"
fi

if [ $# -eq 0 ]; then
  echo "$root"
  exit 0
fi

cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true

# /proc and /dev (with its pseudo-terminals and shared memory) of the machine, bound in a mount
# namespace of this command's own: they go when it ends, and a command that ends never takes them
# from another one that runs in the same root at the same time.
exec unshare --mount --propagation private sh -c '
  root=$1
  shift
  mount --rbind /proc "$root/proc" && mount --rbind /dev "$root/dev" || exit 1
  exec chroot "$root" /usr/bin/env -i HOME=/root USER=root LOGNAME=root TERM="${TERM:-dumb}" \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
    CI="${CI:-}" "$@"
' sh "$root" "$@"
