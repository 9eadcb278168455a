#!/bin/sh
# Recording stand-in for the camera's restart script.
here=$(dirname "$0")
. "$here/stub-record.sh"
stub_record restart.sh "$@"
