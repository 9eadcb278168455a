#!/bin/sh
# Stand-in for the board's frame-grab script: writes a small PGM test image
# to /tmp/data.pgm. No argument: an 8-bit grey ramp; "raw": a Bayer-like
# 16-bit checker; "raw N": the same, averaged over N grabs (N from 1 to 32).
set -eu
out=/tmp/data.pgm
width=16
height=8
case "${1:-}" in
  "")
    {
      printf 'P2\n%d %d\n255\n' "$width" "$height"
      y=0
      while [ "$y" -lt "$height" ]; do
        x=0
        while [ "$x" -lt "$width" ]; do
          printf '%d ' $(( (x * 16 + y * 2) % 256 ))
          x=$((x + 1))
        done
        printf '\n'
        y=$((y + 1))
      done
    } > "$out"
    ;;
  raw)
    count=${2:-1}
    case "$count" in
      ''|*[!0-9]*) echo "get_frame.sh: bad count $count" >&2; exit 2 ;;
    esac
    if [ "$count" -lt 1 ] || [ "$count" -gt 32 ]; then
      echo "get_frame.sh: count $count outside 1..32" >&2
      exit 2
    fi
    {
      printf 'P2\n# raw bayer, %d frames averaged\n%d %d\n4095\n' "$count" "$width" "$height"
      y=0
      while [ "$y" -lt "$height" ]; do
        x=0
        while [ "$x" -lt "$width" ]; do
          printf '%d ' $(( ((x + y) % 2) * 2048 + count ))
          x=$((x + 1))
        done
        printf '\n'
        y=$((y + 1))
      done
    } > "$out"
    ;;
  *)
    echo "get_frame.sh: unknown argument $1" >&2
    exit 2
    ;;
esac
