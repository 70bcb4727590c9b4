#!/bin/bash
# usrprune streams the user file: its peak memory must not grow with the
# number of users. Runs it on 10,000 and 100,000 users and compares the
# peak resident set sizes.
set -euo pipefail
BIN=${BIN:-build/bin}
BIN=$(cd "$BIN" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

declare -A rss_of
for n in 10000 100000; do
  rm -f "$work"/*
  "$BIN/utilbench" users "$n" "$work/USERFILE.CVN"
  read -r secs rss rc < <(cd "$work" && "$BIN/utilbench" run "$BIN/usrprune" -d 90 -h 60 -l 20)
  [ "$rc" = 0 ] || { echo "usrprune failed on $n users (exit $rc)"; exit 1; }
  kept=$(( $(stat -c %s "$work/USERFILE.CVN") / 1300 ))
  echo "usrprune: $n users ($(( n * 1300 / 1048576 )) MiB) in ${secs}s, peak RSS ${rss} KiB, $kept users kept"
  rss_of[$n]=$rss
done
# Flat: the larger run may use at most 1 MiB more than the smaller.
growth=$(( ${rss_of[100000]} - ${rss_of[10000]} ))
if [ "$growth" -le 1024 ]; then verdict=PASS; else verdict=FAIL; fi
echo "usrprune: peak RSS growth from 10,000 to 100,000 users: ${growth} KiB (bound 1024 KiB): $verdict"
[ "$verdict" = PASS ]
