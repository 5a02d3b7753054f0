# Shared by the bench/*_counts.sh scripts (sourced, not run): a scratch
# folder, and `count`, which takes off what is paid once.
#
# The sourcing script sets `runs` (the runs counted after a first one) and
# defines `total ARGS... REPETITIONS`, which prints the instructions of a
# run of that many repetitions and how many runs of the counted work it ran.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# count ARGS...: the instructions of one run once the first has run (the
# first also pays for what is set up once), as the difference between a
# run of 1 + N and a run of 1.
count() {
  first=$(total "$@" 1)
  more=$(total "$@" $((runs + 1)))
  echo "$first $more" | awk '{
    if ($2 != 1 || $4 - $2 < 1) { print "unexpected run counts: " $2 ", " $4 > "/dev/stderr"; exit 1 }
    printf "%.0f\n", ($3 - $1) / ($4 - $2) }'
}
