#!/bin/sh
# Checks bench/smoke.sh on fake benchmark programs: it passes one that runs
# what it lists, and fails one that lists nothing, one that leaves out a
# listed benchmark, one that reports an error and one that fails.
#
# sh smoke_check.sh [SCRATCH_DIR]
set -euf
here=$(cd "$(dirname "$0")" && pwd)
scratch=${1:-${TMPDIR:-/tmp}}
mkdir -p "$scratch"
fake="$scratch/fake-bench.$$"
trap 'rm -f "$fake"' EXIT

# A fake program: FAKE_LIST is what it lists, FAKE_RUN what it reports
# having run, FAKE_STATUS its exit status.
cat >"$fake" <<'FAKE'
#!/bin/sh
case "$1" in
--benchmark_list_tests) printf '%s' "$FAKE_LIST" ;;
*) printf '%s' "$FAKE_RUN"; exit "${FAKE_STATUS:-0}" ;;
esac
FAKE
chmod +x "$fake"

nl='
'
failures=0
# Each row: the expected outcome, what is listed, what is run, the status.
check() {
  expected=$1
  FAKE_LIST=$2 FAKE_RUN=$3 FAKE_STATUS=$4
  export FAKE_LIST FAKE_RUN FAKE_STATUS
  if sh "$here/smoke.sh" "$fake" >/dev/null 2>&1; then outcome=pass; else outcome=fail; fi
  if [ "$outcome" != "$expected" ]; then
    echo "smoke.sh should $expected on list '$FAKE_LIST' run '$FAKE_RUN' status $FAKE_STATUS, but did $outcome"
    failures=$((failures + 1))
  fi
}

check pass "Parse/1${nl}Parse/64${nl}" "Parse/1  10 ns  10 ns  100${nl}" 0
check pass "Read/items:10/form:1${nl}Read/items:10/form:2${nl}" \
  "Read/items:10/form:1  1 ns${nl}Read/items:10/form:2  1 ns${nl}" 0
check fail "" "" 0
check fail "${nl}${nl}" "" 0
check fail "Parse/1${nl}Write/1${nl}" "Parse/1  10 ns  10 ns  100${nl}" 0
check fail "Parse/1${nl}" "Parse/1  ERROR OCCURRED: 'no file'${nl}" 0
check fail "Parse/1${nl}" "Parse/1  10 ns  10 ns  100${nl}" 1

if [ "$failures" -gt 0 ]; then exit 1; fi
echo "smoke.sh judged every fake as expected"
