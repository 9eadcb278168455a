# Sourced by the stubs. stub_record NAME "$@" records the call and exits with
# the chosen status when one is set.
stub_dir="${TAVIK_STUB_DIR:-/tmp/stubs}"
mkdir -p "$stub_dir"

stub_record() {
  stub_name="$1"
  shift
  {
    printf '%s' "$stub_name"
    for a in "$@"; do printf '\t%s' "$a"; done
    printf '\n'
  } >> "$stub_dir/calls"
  if [ -f "$stub_dir/$stub_name.status" ]; then
    exit "$(cat "$stub_dir/$stub_name.status")"
  fi
}
