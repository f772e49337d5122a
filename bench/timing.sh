# Shared by the benchmarks' scripts: stamps, their differences and medians.
now() { date +%s.%N; }
# Seconds between two stamps, in milliseconds.
ms() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.0f", (b - a) * 1000 }'; }
median() { sort -n | awk '{v[NR] = $1} END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# The first stamp of the trace event EVENT ("EVENT at SECONDS") in the log LOG.
trace_stamp() { sed -n "s/.*trace: $2 at //p" "$1" | head -n1; }
# Whether a process has ended (a zombie has no command line).
gone() { [ -z "$(tr '\0' ' ' 2>/dev/null <"/proc/$1/cmdline")" ]; }
