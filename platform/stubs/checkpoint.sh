#!/bin/sh
# Stand-in for the camera's backup script. checkpoint.sh NAME writes
# /tmp/backup/NAME: a tar archive of the settings server's stored files
# ($TAVIK_SETTINGS_DATA, default /etc/tavik-settings/data) under "settings/"
# and the member "backup-model" holding the camera's model (myname -m), which
# restore.sh checks. Readable by its owner only: the settings hold secrets.
here=$(dirname "$0")
. "$here/stub-record.sh"
stub_record checkpoint.sh "$@"
case "${1:-}" in
  "" | . | .. | */*) echo "usage: checkpoint.sh NAME (a file name in /tmp/backup)" >&2; exit 2 ;;
esac
[ $# -eq 1 ] || { echo "usage: checkpoint.sh NAME" >&2; exit 2; }
data="${TAVIK_SETTINGS_DATA:-/etc/tavik-settings/data}"
work=/tmp/backup
umask 077
mkdir -p "$work" || exit 1
tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT
"$here/myname" -m >"$tmp/backup-model" || exit 1
mkdir "$tmp/settings" || exit 1
if [ -d "$data" ]; then
  cp -R "$data/." "$tmp/settings/" || exit 1
fi
# Whole or not at all: the archive is renamed into place.
tar -cf "$work/$1.new" -C "$tmp" backup-model settings || { rm -f "$work/$1.new"; exit 1; }
mv -f "$work/$1.new" "$work/$1"
