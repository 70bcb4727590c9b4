#!/bin/bash
# listord on a 100,000-entry listing beside GNU sort on the same entry lines.
# Each is run five times; the best wall time of each counts. listord must
# take at most three times as long as sort.
set -euo pipefail
BIN=${BIN:-build/bin}
BIN=$(cd "$BIN" && pwd)
N=${N:-100000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$BIN/utilbench" listing "$N" "$work/listing" "$work/entries"
printf '%s\r\n' "FILES" > "$work/LISTORD.DAT"

best() { sort -g | head -1; }

ord_times=()
for i in 1 2 3 4 5; do
  cp "$work/listing" "$work/FILES"
  read -r secs rss rc < <(cd "$work" && "$BIN/utilbench" run "$BIN/listord" LISTORD.DAT)
  [ "$rc" = 0 ] || { echo "listord failed (exit $rc)"; exit 1; }
  ord_times+=("$secs")
done
# The sorted listing: the header, then exactly the entries in byte order.
if ! cmp -s <(tail -n +4 "$work/FILES") <(LC_ALL=C sort -s -k1,1 "$work/entries"); then
  echo "listord output differs from the entries sorted by name"; exit 1
fi

sort_times=()
for i in 1 2 3 4 5; do
  read -r secs rss rc < <(LC_ALL=C "$BIN/utilbench" run sort -o "$work/sorted" "$work/entries")
  [ "$rc" = 0 ] || { echo "sort failed (exit $rc)"; exit 1; }
  sort_times+=("$secs")
done

ord=$(printf '%s\n' "${ord_times[@]}" | best)
srt=$(printf '%s\n' "${sort_times[@]}" | best)
ratio=$(awk -v a="$ord" -v b="$srt" 'BEGIN { printf "%.2f", a / b }')
verdict=$(awk -v r="$ratio" 'BEGIN { print (r <= 3.0) ? "PASS" : "FAIL" }')
echo "listord: $N entries in ${ord}s; GNU sort (LC_ALL=C, same entry lines): ${srt}s; ratio ${ratio} (bound 3.00): $verdict"
[ "$verdict" = PASS ]
