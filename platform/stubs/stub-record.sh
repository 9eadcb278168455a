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

# stub_save_stdin NAME: keeps the standard input as $stub_dir/NAME.stdin.
stub_save_stdin() {
  cat > "$stub_dir/$1.stdin"
}

# stub_exec_real NAME "$@": runs the real program of that name, the first on
# PATH that is not a stub. Only inside scripts/isolate, whose namespaces keep
# the machine's own network and host name out of reach; elsewhere the call
# is only recorded.
stub_exec_real() {
  real_name="$1"
  shift
  [ "${TAVIK_ISOLATED:-}" = 1 ] || exit 0
  stubs_here=$(cd "$(dirname "$0")" && pwd)
  old_ifs=$IFS
  IFS=:
  for d in $PATH; do
    [ -n "$d" ] || continue
    [ "$(cd "$d" 2>/dev/null && pwd)" = "$stubs_here" ] && continue
    if [ -x "$d/$real_name" ] && [ ! -d "$d/$real_name" ]; then
      IFS=$old_ifs
      exec "$d/$real_name" "$@"
    fi
  done
  IFS=$old_ifs
  echo "$real_name: no real program on PATH" >&2
  exit 127
}

# stub_daemon PIDFILE: writes the shell's pid to the file and becomes a
# process that waits (with the same pid) until it is signalled.
stub_daemon() {
  [ -n "$1" ] && echo $$ > "$1"
  exec sleep 3600 </dev/null >/dev/null 2>&1
}
