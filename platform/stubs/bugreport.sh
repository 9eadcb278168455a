#!/bin/sh
# Stand-in for the camera's diagnostic report script: after recording, writes
# a gzip-compressed tar archive of the folder $TAVIK_BUGREPORT_DIR (default:
# the stub folder) to standard output, and keeps a copy of it as
# $TAVIK_STUB_DIR/bugreport.sh.out.
here=$(dirname "$0")
. "$here/stub-record.sh"
stub_record bugreport.sh "$@"
folder="${TAVIK_BUGREPORT_DIR:-$stub_dir}"
out="$stub_dir/bugreport.sh.out"
tar -czf "$out.new" --exclude=./bugreport.sh.out --exclude=./bugreport.sh.out.new -C "$folder" .
status=$?
# 1: a file changed while it was read (a log being written); the archive is
# whole all the same.
[ "$status" -le 1 ] || { rm -f "$out.new"; exit "$status"; }
mv -f "$out.new" "$out" && cat "$out"
