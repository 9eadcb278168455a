#!/bin/sh
# Stand-in for the camera's restore script. restore.sh NAME applies
# /tmp/backup/NAME, an archive of checkpoint.sh: a copy of the file is kept
# as $TAVIK_STUB_DIR/restore.sh.file; a file that is no tar archive, lacks the
# member "backup-model" or names another model than this camera's (myname -m)
# is refused with status 1 and nothing changes. Otherwise the archive's
# stored files replace those of the settings server ($TAVIK_SETTINGS_DATA,
# default /etc/tavik-settings/data), each renamed into place, so that the
# settings server reads them at its next start (the restart that follows).
here=$(dirname "$0")
. "$here/stub-record.sh"
stub_record restore.sh "$@"
case "${1:-}" in
  "" | . | .. | */*) echo "usage: restore.sh NAME (a file name in /tmp/backup)" >&2; exit 2 ;;
esac
[ $# -eq 1 ] || { echo "usage: restore.sh NAME" >&2; exit 2; }
file="/tmp/backup/$1"
data="${TAVIK_SETTINGS_DATA:-/etc/tavik-settings/data}"
[ -f "$file" ] || { echo "restore.sh: no $file" >&2; exit 1; }
cp "$file" "$stub_dir/restore.sh.file"
tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT
if ! tar -xf "$file" -C "$tmp" backup-model 2>/dev/null || [ ! -f "$tmp/backup-model" ]; then
  echo "restore.sh: $file is not a backup of this camera" >&2
  exit 1
fi
model=$("$here/myname" -m)
if [ "$(cat "$tmp/backup-model")" != "$model" ]; then
  echo "restore.sh: $file is a backup of another model ($(head -c 64 "$tmp/backup-model"))" >&2
  exit 1
fi
# GNU tar keeps members inside the folder (no absolute names, no "..").
mkdir "$tmp/unpacked" || exit 1
tar -xf "$file" -C "$tmp/unpacked" --no-same-owner settings 2>/dev/null || true
mkdir -p "$data" || exit 1
[ -d "$tmp/unpacked/settings" ] || exit 0
staging=$(mktemp -d "$data/.restore.XXXXXX") || exit 1
trap 'rm -rf "$tmp" "$staging"' EXIT
(cd "$tmp/unpacked/settings" && find . -type f) | while IFS= read -r member; do
  member=${member#./}
  case "$member" in */*) continue ;; esac  # the store keeps no subfolders
  cp "$tmp/unpacked/settings/$member" "$staging/$member" || exit 1
  mv -f "$staging/$member" "$data/$member" || exit 1
done
