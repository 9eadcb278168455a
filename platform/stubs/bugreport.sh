#!/bin/sh
# Stand-in for the camera's diagnostic report script: after recording, writes
# a gzip-compressed tar archive of the folder $TAVIK_BUGREPORT_DIR (default:
# the stub folder) to standard output.
here=$(dirname "$0")
. "$here/stub-record.sh"
stub_record bugreport.sh "$@"
folder="${TAVIK_BUGREPORT_DIR:-$stub_dir}"
tar -czf - -C "$folder" .
status=$?
# 1: a file changed while it was read (a log being written); the archive is
# whole all the same.
[ "$status" -le 1 ] || exit "$status"
exit 0
