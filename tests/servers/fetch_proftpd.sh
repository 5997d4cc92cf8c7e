#!/usr/bin/env bash
# Unpacks Debian's ProFTPD with mod_tls (proftpd-core, proftpd-mod-crypto)
# and the libraries of theirs this machine lacks into a private folder for
# the tests. It is never installed: as an "ftp-server" package it would
# replace vsftpd. Does nothing when the folder holds it already.
#
#   tests/servers/fetch_proftpd.sh build/fixtures/proftpd
set -euo pipefail

dest=${1:?usage: fetch_proftpd.sh <folder>}
if [ -x "$dest/usr/sbin/proftpd" ] && [ -f "$dest/usr/lib/proftpd/mod_tls.so" ]; then
  exit 0
fi
sudo=$([ "$(id -u)" = 0 ] || echo sudo)
wanted="proftpd-core proftpd-mod-crypto"

# What installing them would add to this machine: the two themselves and
# whichever of their libraries are missing (nothing is installed here).
needed() {
  apt-get -s install --no-install-recommends $wanted 2>/dev/null | awk '/^Inst /{print $2}'
}
list=$(needed || true)
if ! grep -q proftpd-mod-crypto <<<"$list" && ! dpkg-query -W proftpd-mod-crypto >/dev/null 2>&1; then
  # No package lists yet (a fresh machine or container).
  $sudo apt-get update -q
  list=$(needed)
fi
list=$(printf '%s\n' $wanted $list | sort -u)

work=$(mktemp -d)
trap 'rm -rf "$work" "$dest.partial"' EXIT
(cd "$work" && apt-get download -q $list)
rm -rf "$dest.partial"
mkdir -p "$dest.partial"
for deb in "$work"/*.deb; do
  dpkg-deb -x "$deb" "$dest.partial"
done
rm -rf "$dest"
mv "$dest.partial" "$dest"
echo "ProFTPD unpacked in $dest"
