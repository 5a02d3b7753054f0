# What bench/host_figures.sh and bench/host_figures_i386.sh share: the
# measuring under GNU time, the figures' arithmetic and the profiles body.
# Sourced; work_folder sets $work, which measure needs; ratio needs $base (the
# baseline's peak in KiB).

# Runs the command under GNU time; sets peak (KiB) and cpu (seconds, user
# and system) and fails when the command fails.
measure() {
  /usr/bin/time -v -o "$work/time.txt" "$@" >/dev/null || { echo "failed: $*" >&2; cat "$work/time.txt" >&2; exit 1; }
  peak=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
  cpu=$(awk -F': ' '/User time/ {u=$2} /System time/ {s=$2} END {printf "%.3f", u + s}' "$work/time.txt")
}

# As measure, run RADKYM_FIGURES_RUNS times (3 unless set). The peak is the
# median of the runs; the processor time the least, which is what the work
# itself costs: another load on the machine only ever adds to it. Work that
# changes what it finds sets before_run to a function that lays the state
# anew before each run.
measure_runs() {
  : >"$work/peaks.txt"
  : >"$work/cpus.txt"
  run=0
  while [ "$run" -lt "${RADKYM_FIGURES_RUNS:-3}" ]; do
    [ -z "${before_run:-}" ] || "$before_run"
    measure "$@"
    echo "$peak" >>"$work/peaks.txt"
    echo "$cpu" >>"$work/cpus.txt"
    run=$((run + 1))
  done
  peak=$(sort -n "$work/peaks.txt" | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}')
  cpu=$(sort -n "$work/cpus.txt" | head -n 1)
}

size_of() { wc -c <"$1" | tr -d ' '; }

# peak over the baseline, as a multiple of a size in bytes.
ratio() { awk -v p="$1" -v b="$base" -v s="$2" 'BEGIN {printf "%.2f", (p - b) * 1024 / s}'; }
mib() { awk -v k="$1" -v b="${2:-0}" 'BEGIN {printf "%.1f", (k - b) / 1024}'; }
per() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}'; }

row() { printf '%-58s %s\n' "$1" "$2"; }

profiles() {  # COUNT DESCRIPTION_LENGTH
  awk -v n="$1" -v d="$2" 'BEGIN {
    pad = sprintf("%" d "s", ""); gsub(/ /, "x", pad)
    print "<profiles>"
    for (i = 0; i < n; i++) printf "<profile id=\"profile-%07d\" description=\"%s\"/>\n", i, pad
    print "</profiles>" }'
}

# One report line after another, as the host writes them, cut at BYTES.
report_bytes() {  # BYTES
  awk 'BEGIN { print "\"Date\",\"Time\",\"User-Name\",\"RADIUS-Client\""
    for (;;) for (i = 0; i < 16384; i++)
      printf "\"2026/12/14\",\"07:%02d:%02d\",\"user-%05d\",\"nas-%d\"\n", (i / 60) % 60, i % 60, i, i % 7 }' |
    head -c "$1"
}

# Sets work, as an absolute path (the host reads a relative private folder
# from its state file's folder, a preload library compares whole paths): the
# folder given, or a new one under TMPDIR removed at the end.
work_folder() {  # PREFIX [WORK_DIR]
  if [ -n "${2:-}" ]; then
    mkdir -p "$2"
    work=$(cd "$2" && pwd)
  else
    work=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
    trap 'rm -rf "$work"' EXIT
  fi
}

# Sets build (BUILD_DIR, or DEFAULT when it is empty), host (its
# radkym-host, which must be there) and emulator (the one that the build's
# toolchain file names, as build/i386's names qemu-i386; empty for a native
# build).
build_host() {  # BUILD_DIR DEFAULT
  build=$(cd "${1:-$2}" && pwd)
  host=$build/platform/host/cli/radkym-host
  [ -x "$host" ] || { echo "no radkym-host in $build" >&2; exit 2; }
  toolchain=$(sed -n 's/^CMAKE_TOOLCHAIN_FILE:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
  emulator=
  [ -z "$toolchain" ] || emulator=$(sed -n 's/^ *set(CMAKE_CROSSCOMPILING_EMULATOR \([^ )]*\)).*/\1/p' "$toolchain")
}

# Ends the script (exit 2) naming the first of the commands given that is
# not on the PATH.
need_tools() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 2; }
  done
}
