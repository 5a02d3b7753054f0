#!/usr/bin/env bash
# Draws read forms of every read road (SNMP, statistics, sessions,
# collections, fixed prefixes, verification, reports, realm) and runs them
# through two builds of radkym-host: each form on the old and on the new
# host, and its plain form on the new host. Prints every difference with its
# road and URL, and a table per road; exits 1 on a difference that
# bench/read_form_comparison.allow does not name.
#
# bench/read_form_comparison.sh OLD_BUILD NEW_BUILD [SEED] [COUNT]
#   OLD_BUILD, NEW_BUILD  build folders (such as build/host of two worktrees)
#   SEED                  the draw's seed (default 1)
#   COUNT                 forms drawn per road (default 200)
# Environment: ROADS=snmp,reports (only those roads), SHOW_KEPT=1 (print the
# kept differences too), WORK=DIR (keep the run's folder there).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
if [ $# -lt 2 ]; then
  sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'
  exit 2
fi
host_of() {
  local h="$1/platform/host/cli/radkym-host"
  if [ ! -x "$h" ]; then
    echo "no radkym-host in $1" >&2
    exit 2
  fi
  echo "$h"
}
old="$(host_of "$1")"
new="$(host_of "$2")"
args=(--old "$old" --new "$new" --data "$here/../platform/host" --seed "${3:-1}" --count "${4:-200}"
      --allow "$here/read_form_comparison.allow")
[ -n "${ROADS:-}" ] && args+=(--roads "$ROADS")
[ -n "${SHOW_KEPT:-}" ] && args+=(--show-allowed)
[ -n "${WORK:-}" ] && args+=(--work "$WORK")
exec python3 "$here/read_form_comparison.py" "${args[@]}"
