# Shared by the benchmarks' scripts: stamps, their differences and medians.
now() { date +%s.%N; }
# Seconds between two stamps, in milliseconds.
ms() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.0f", (b - a) * 1000 }'; }
median() { sort -n | awk '{v[NR] = $1} END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# goal LABEL VALUE GOAL [UNIT]: one figure beside its goal (at most GOAL), and whether it is met;
# goals_summary then says how many were.
GOALS_MET=0 GOALS_ALL=0
goal() {
  local label=$1 value=$2 limit=$3 unit=${4:-ms} verdict="not met"
  GOALS_ALL=$((GOALS_ALL + 1))
  if awk -v v="$value" -v g="$limit" 'BEGIN { exit !(v != "" && v <= g) }'; then
    verdict=met
    GOALS_MET=$((GOALS_MET + 1))
  fi
  printf '  %-62s %9s %-3s  goal <= %s %s: %s\n' "$label" "$value" "$unit" "$limit" "$unit" "$verdict"
}
goals_summary() { echo "goals met: $GOALS_MET of $GOALS_ALL"; }
# The first stamp of the trace event EVENT ("EVENT at SECONDS") in the log LOG [after the stamp FROM].
trace_stamp() { sed -n "s/.*trace: $2 at //p" "$1" | awk -v from="${3:-0}" '$1 > from { print; exit }'; }
# Every trace event with a stamp in the log LOG after the stamp FROM, as "EVENT +MS" lines.
trace_steps() {
  sed -n 's/.*trace: \(.*\) at \([0-9.]*\)$/\2 \1/p' "$1" | awk -v from="$2" '$1 > from {
    printf "%s +%.0f\n", substr($0, index($0, " ") + 1), ($1 - from) * 1000 }'
}
# Whether a process has ended (a zombie has no command line).
gone() { [ -z "$(tr '\0' ' ' 2>/dev/null <"/proc/$1/cmdline")" ]; }
