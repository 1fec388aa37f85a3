#!/bin/sh
# Lays out a Firebird root for embedded use: the installed engine files, with a
# firebird.conf of our own that runs the engine in SuperClassic mode so that
# several processes can share one database file.
set -eu
root=${1:?usage: fbroot.sh DIR}
lib=/usr/lib/x86_64-linux-gnu/firebird/3.0
[ -d "$lib" ] || lib=$(dirname "$(dpkg -L firebird3.0-server-core 2>/dev/null | grep '/plugins/libEngine12.so$' | head -n 1)")/..
mkdir -p "$root"
for f in firebird.msg plugins plugins.conf lib UDF; do
  ln -sfn "$lib/$f" "$root/$f"
done
# The character sets module is found through the root and refused when it is
# reached through a symbolic link: the root gets a copy of its own.
[ -L "$root/intl" ] && rm -f "$root/intl"
mkdir -p "$root/intl"
cmp -s "$lib/intl/libfbintl.so" "$root/intl/libfbintl.so" || cp -f "$lib/intl/libfbintl.so" "$root/intl/libfbintl.so"
# SuperClassic gives each attachment a page cache of its own, 256 pages by
# default: too few for the CRM's keys once it holds some ten thousand goods,
# so that every lookup reads pages again and every insert writes them out.
cat > "$root/firebird.conf" <<CONF
ServerMode = SuperClassic
UdfAccess = None
DefaultDbCachePages = 2048
CONF
