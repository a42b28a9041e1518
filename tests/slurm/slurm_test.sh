#!/usr/bin/env bash
# Runs a sharded experiment on a real one-node Slurm cluster that it starts
# (tests/slurm/cluster.sh) and stops again, whatever happens, leaving no daemon
# and no file behind. The experiment is submitted by scripts/slurm-experiment.sh
# as a 3-task array and a merge job that depends on it; the test polls the
# queue until both are gone, then checks the files the jobs wrote, never only
# their exit status:
#   1. every shard ran with its own K/N and the experiment's options intact,
#      and the merge job joined the shards in order;
#   2. an array with a step makes the same shards; one not evenly spaced is
#      refused by every task;
#   3. a shard that exits 0 without writing its file fails, and the merge job
#      never runs.
# Exit 77 (skipped) when not root or when the Slurm packages are missing.
set -euo pipefail
export PATH=$PATH:/usr/sbin:/sbin   # munged, slurmctld and slurmd live here
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

skip() { echo "SKIPPED: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "the test cluster's daemons need root (run as root, as CI does)"
for c in munged slurmctld slurmd sbatch squeue scontrol; do
  command -v "$c" >/dev/null || skip "no $c: scripts/install-deps.sh installs munge, slurmctld, slurmd and slurm-client"
done

# The program the shards and the merge job run, the experiment's options, and
# the checks of what they wrote. The stand-in takes the batch runner's
# --shard slurm / --runs-out / merge command lines and records what it got; the
# real allelon-batch replaces it here, with checks against one unsharded run.
# The batch runner under test (ctest passes it); the stand-in plays a shard
# that fails without its file.
REAL_BATCH=${1:-$root/build/allelon-batch}
[ -x "$REAL_BATCH" ] || skip "no batch runner at $REAL_BATCH (build it first)"
STAND_IN=$here/stand-in-batch.sh
BATCH=$STAND_IN
REAL_EXPERIMENT=(--runs 6 --seed 1 --generations 30 --expr 'x*abs(sin(x)) + 1' --target 40
                 --sweep selection=roulette,tournament --sweep pop=10,21 --jobs 1)
EXPERIMENT=(--runs 6 --expr 'x*abs(sin(x)) + 1' --seed 1)
SHARDS=3
JOB_TIMEOUT=60   # seconds for an experiment's jobs to leave the queue

shard_line() {   # what shard K of N writes
  local line="shard $1/$2:" a
  for a in "${EXPERIMENT[@]}"; do line+=" [$a]"; done
  echo "$line"
}
check_shard() {  # DIR K N
  local f=$1/shard-$2.runs
  [ -f "$f" ] || fail "shard $2 wrote no $f"
  [ "$(cat "$f")" = "$(shard_line "$2" "$3")" ] \
    || fail "shard $2 wrote '$(cat "$f")', expected '$(shard_line "$2" "$3")'"
}

work=$(mktemp -d /tmp/allelon-slurm.XXXXXX)
chmod 0755 "$work"   # munged runs as the munge user, and its socket is in here
cluster=$work/cluster
failed=1
cleanup() {
  local rc=$?
  trap - EXIT INT TERM
  if [ $rc -ne 0 ] || [ $failed -ne 0 ]; then
    rc=1
    "$here/cluster.sh" logs "$cluster" || true
    for f in "$work"/*/out/logs/*.out; do
      [ -f "$f" ] && { echo "----- job log $f"; cat "$f"; }
    done
  fi
  local t=$EPOCHREALTIME
  "$here/cluster.sh" stop "$cluster" || rc=1
  echo "cluster stopped in $(elapsed "$t") s"
  rm -rf "$work"
  exit $rc
}
trap cleanup EXIT
trap 'echo "slurm_test: interrupted"; exit 130' INT
trap 'echo "slurm_test: terminated"; exit 143' TERM

fail() { echo "FAIL: $*"; exit 1; }
elapsed() { awk -v a="$1" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.2f", b - a }'; }

# Waits until none of the jobs is in the queue (pending, running or completing).
wait_jobs() {
  local deadline=$((SECONDS + JOB_TIMEOUT)) left
  while :; do
    left=$(squeue -h -j "$1" -o '%i %T %r' 2>&1) || fail "squeue failed: $left"
    [ -z "$left" ] && return 0
    [ $SECONDS -lt $deadline ] || fail "jobs $1 still queued after $JOB_TIMEOUT s:"$'\n'"$left"
    sleep 0.2
  done
}

# "TASK STATE" for each task of an array job, or "- STATE" for a single job.
job_states() {
  scontrol -o show job "$1" | sed -E 's/.*ArrayTaskId=([0-9]+) .*JobState=([A-Z_]+).*/\1 \2/; t; s/.*JobState=([A-Z_]+).*/- \1/'
}

node_idle() {
  local node state
  node=$(sinfo -h -N -o %N | head -n 1)
  state=$(sinfo -h -N -n "$node" -o '%T %E')
  [ "${state%% *}" = idle ] || fail "node $node is '$state' after the jobs, not idle"
}

# Submits the experiment with extra options "$@" from a folder of its own and
# waits for its jobs; sets exp (the folder), array_job and merge_job.
run_experiment() {
  exp=$work/$1; shift
  mkdir -p "$exp"
  local ids
  ids=$(cd "$exp" && "$root/scripts/slurm-experiment.sh" -n $SHARDS -d "$exp/out" -b "$BATCH" \
        "${OUTPUTS[@]}" -- "${EXPERIMENT[@]}" "$@") || fail "slurm-experiment.sh failed"
  array_job=$(sed -n 's/^array_job=//p' <<<"$ids")
  merge_job=$(sed -n 's/^merge_job=//p' <<<"$ids")
  [[ $array_job =~ ^[0-9]+$ && $merge_job =~ ^[0-9]+$ ]] || fail "no job ids in: $ids"
  wait_jobs "$array_job,$merge_job"
}

t=$EPOCHREALTIME
export CLUSTER_START_TIMEOUT=20
"$here/cluster.sh" start "$cluster"
export SLURM_CONF=$cluster/slurm.conf
echo "cluster up in $(elapsed "$t") s"

# A sweep sharded over a 3-task array and merged gives, byte for byte, what
# the same experiment gives run whole on this machine.
t=$EPOCHREALTIME
BATCH=$REAL_BATCH
saved=("${EXPERIMENT[@]}")
EXPERIMENT=("${REAL_EXPERIMENT[@]}")
OUTPUTS=(--summary summary.csv --convergence convergence.csv --tests tests.csv --ioh ioh)
run_experiment real
whole=$work/whole
mkdir -p "$whole"
(cd "$whole" && "$REAL_BATCH" "${REAL_EXPERIMENT[@]}" "${OUTPUTS[@]}" >rows.csv) || fail "the unsharded experiment failed"
states=$(job_states "$array_job" | sort)
[ "$states" = "$(printf '%s COMPLETED\n' 0 1 2)" ] || fail "array tasks ended as: $states"
[ "$(job_states "$merge_job")" = "- COMPLETED" ] || fail "merge job ended as: $(job_states "$merge_job")"
for ((k = 0; k < SHARDS; k++)); do
  [ -s "$exp/out/shard-$k.runs" ] || fail "shard $k wrote no runs"
done
[ "$(wc -l <"$whole/rows.csv")" -eq 25 ] || fail "the unsharded experiment printed $(wc -l <"$whole/rows.csv") lines, not 25"
cmp "$exp/out/logs/merge.out" "$whole/rows.csv" || fail "the merged run rows differ from the unsharded ones"
for f in summary.csv convergence.csv tests.csv; do
  cmp "$exp/$f" "$whole/$f" || fail "the merged $f differs from the unsharded one"
done
diff -r "$exp/ioh" "$whole/ioh" >/dev/null || fail "the merged IOHprofiler files differ from the unsharded ones"
node_idle
echo "ok: $SHARDS shards of a real sweep merged into the unsharded outputs in $(elapsed "$t") s"

# An array with a step (--array=0-4:2) is shards 0, 1 and 2 of 3 all the
# same, and they merge into the unsharded outputs; the tasks of an array that
# is not evenly spaced (--array=0,1,5) each refuse, saying why.
t=$EPOCHREALTIME
step=$work/step
mkdir -p "$step"
cat >"$step/shard.sh" <<EOF
#!/usr/bin/env bash
cd $(printf %q "$step")
exec $(printf '%q ' "$REAL_BATCH" "${REAL_EXPERIMENT[@]}")--shard slurm \\
  --runs-out shard-\$SLURM_ARRAY_JOB_ID-\$SLURM_ARRAY_TASK_ID.runs \\
  >rows-\$SLURM_ARRAY_JOB_ID-\$SLURM_ARRAY_TASK_ID.csv 2>err-\$SLURM_ARRAY_JOB_ID-\$SLURM_ARRAY_TASK_ID.txt
EOF
chmod +x "$step/shard.sh"
stepped=$(sbatch --parsable --array=0-4:2 -o /dev/null "$step/shard.sh") || fail "sbatch --array=0-4:2 failed"
uneven=$(sbatch --parsable --array=0,1,5 -o /dev/null "$step/shard.sh") || fail "sbatch --array=0,1,5 failed"
wait_jobs "$stepped,$uneven"
"$REAL_BATCH" merge "$step"/shard-"$stepped"-{0,2,4}.runs --summary "$step/summary.csv" >"$step/rows.csv" \
  || fail "the shards of --array=0-4:2 do not merge: $(cat "$step"/err-"$stepped"-*.txt)"
cmp "$step/rows.csv" "$whole/rows.csv" || fail "the merged rows of --array=0-4:2 differ from the unsharded ones"
cmp "$step/summary.csv" "$whole/summary.csv" || fail "the merged summary of --array=0-4:2 differs from the unsharded one"
for k in 0 1 5; do
  [ ! -e "$step/shard-$uneven-$k.runs" ] || fail "task $k of --array=0,1,5 wrote its shard"
  grep -q 'not evenly spaced' "$step/err-$uneven-$k.txt" \
    || fail "task $k of --array=0,1,5 says: $(cat "$step/err-$uneven-$k.txt" 2>&1)"
done
node_idle
echo "ok: --array=0-4:2 merged into the unsharded outputs, --array=0,1,5 refused ($(elapsed "$t") s)"

# The stand-in from here on: a shard that fails.
BATCH=$STAND_IN
EXPERIMENT=("${saved[@]}")
OUTPUTS=(--summary summary.txt)

t=$EPOCHREALTIME
run_experiment no-output --stand-in-no-output 1
check_shard "$exp/out" 0 $SHARDS
check_shard "$exp/out" 2 $SHARDS
[ ! -e "$exp/out/shard-1.runs" ] || fail "shard 1 was not to write its file"
grep -q 'wrote no' "$exp/out/logs/shard-1.out" || fail "shard 1's log does not say its file is missing"
states=$(job_states "$array_job" | sort)
[ "$states" = "$(printf '0 COMPLETED\n1 FAILED\n2 COMPLETED')" ] || fail "array tasks ended as: $states"
merge_state=$(job_states "$merge_job")
[ "$merge_state" = "- CANCELLED" ] || fail "merge job after a failed shard ended as: $merge_state"
[ ! -e "$exp/summary.txt" ] || fail "the merge ran although a shard failed"
[ ! -e "$exp/out/logs/merge.out" ] || fail "the merge job started although a shard failed"
node_idle
echo "ok: a shard without its file fails, and the merge never runs ($(elapsed "$t") s)"

failed=0
echo "slurm_test: all checks passed"
