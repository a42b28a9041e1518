#!/usr/bin/env bash
# Runs an allelon-batch experiment on a Slurm cluster: a job array of N shards
# and a merge job that starts once every shard has succeeded.
#
# Usage: scripts/slurm-experiment.sh -n N -d DIR [options] -- EXPERIMENT-OPTIONS...
#
# Array task i (i = 0 .. N-1) runs, in the folder this script was started in,
#   allelon-batch EXPERIMENT-OPTIONS... --shard slurm --runs-out DIR/shard-i.runs
# (allelon-batch takes its shard K/N from the array: K = (SLURM_ARRAY_TASK_ID -
# SLURM_ARRAY_TASK_MIN) / SLURM_ARRAY_TASK_STEP, N = SLURM_ARRAY_TASK_COUNT),
# and the merge job runs
#   allelon-batch merge DIR/shard-0.runs ... DIR/shard-(N-1).runs OUTPUTS...
# with --dependency=afterok:<array job>. A shard that exits without writing its
# file fails; the merge job then never runs (it is cancelled), and it fails
# itself if a shard file or a requested output is missing.
#
# Options (before the `--`; everything after it goes to each shard as is):
#   -n, --shards N        number of shards (array tasks), at least 1
#   -d, --dir DIR         folder for the shard files, the job scripts (DIR/jobs)
#                         and the jobs' logs (DIR/logs); created if missing, and
#                         must not hold shard files from an earlier experiment.
#                         Every node must see it, and the current folder.
#   -b, --batch PROGRAM   the batch runner (default: build/allelon-batch of this
#                         checkout if built, else allelon-batch on PATH)
#   --summary FILE, --convergence FILE, --tests FILE, --ioh DIR
#                         outputs of the merge (given to `allelon-batch merge`)
#   -m, --max-running M   run at most M shards at once (--array=0-(N-1)%M)
#   -s, --sbatch OPTION   an option for both sbatch calls, e.g.
#                         --sbatch=--partition=long --sbatch=--time=2:00:00
#                         (repeatable)
#   -h, --help            this text
#
# Prints the job ids, one a line: array_job=ID and merge_job=ID. Logs go to
# DIR/logs/shard-i.out and DIR/logs/merge.out. Example:
#   scripts/slurm-experiment.sh -n 8 -d exp1 --summary exp1/summary.csv -- \
#       --runs 200 --seed 1 --sweep pop=20,50,100 --target-gap 0.01
# Without a cluster, GNU parallel runs the same shards on one machine:
#   parallel build/allelon-batch --runs 200 --seed 1 --shard {}/8 --runs-out exp1/shard-{}.runs ::: {0..7} \
#       && build/allelon-batch merge exp1/shard-*.runs --summary exp1/summary.csv
set -euo pipefail

usage() { sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//p}' "$0"; }
die() { echo "slurm-experiment.sh: $*" >&2; exit 2; }

root=$(cd "$(dirname "$0")/.." && pwd)
shards=""
dir=""
batch=""
max_running=""
merge_outputs=()
sbatch_opts=()

need_value() { { [ $# -ge 2 ] && [ -n "$2" ]; } || die "$1 needs a value (see --help)"; }
while [ $# -gt 0 ]; do
  case $1 in
    --) shift; break ;;
    -h|--help) usage; exit 0 ;;
    -n|--shards) need_value "$@"; shards=$2; shift 2 ;;
    --shards=*) shards=${1#*=}; shift ;;
    -d|--dir) need_value "$@"; dir=$2; shift 2 ;;
    --dir=*) dir=${1#*=}; shift ;;
    -b|--batch) need_value "$@"; batch=$2; shift 2 ;;
    --batch=*) batch=${1#*=}; shift ;;
    -m|--max-running) need_value "$@"; max_running=$2; shift 2 ;;
    --max-running=*) max_running=${1#*=}; shift ;;
    -s|--sbatch) need_value "$@"; sbatch_opts+=("$2"); shift 2 ;;
    --sbatch=*) sbatch_opts+=("${1#*=}"); shift ;;
    --summary|--convergence|--tests|--ioh) need_value "$@"; merge_outputs+=("$1" "$2"); shift 2 ;;
    --summary=*|--convergence=*|--tests=*|--ioh=*) merge_outputs+=("${1%%=*}" "${1#*=}"); shift ;;
    *) die "unknown option '$1' (the experiment's own options go after --)" ;;
  esac
done
experiment=("$@")

[[ $shards =~ ^[1-9][0-9]*$ ]] || die "--shards must be a whole number of at least 1 (got '$shards')"
[ -n "$dir" ] || die "--dir is required"
[ -z "$max_running" ] || [[ $max_running =~ ^[1-9][0-9]*$ ]] \
  || die "--max-running must be a whole number of at least 1 (got '$max_running')"
for a in "${experiment[@]}"; do
  case $a in
    --shard|--shard=*|--runs-out|--runs-out=*) die "the experiment options must not set $a: this script sets it for each shard" ;;
  esac
done
command -v sbatch >/dev/null || die "sbatch not found (install slurm-client, or run the shards with GNU parallel: see --help)"

if [ -z "$batch" ]; then
  if [ -x "$root/build/allelon-batch" ]; then
    batch=$root/build/allelon-batch
  else
    batch=$(command -v allelon-batch) || die "no allelon-batch: build it or name it with --batch"
  fi
fi
case $batch in
  */*)
    { [ -f "$batch" ] && [ -x "$batch" ]; } || die "the batch runner '$batch' is not a program"
    batch_dir=$(cd "$(dirname "$batch")" && pwd)
    batch=${batch_dir%/}/$(basename "$batch") ;;
  *) batch_name=$batch; batch=$(command -v "$batch") || die "the batch runner '$batch_name' is not on PATH" ;;
esac

mkdir -p "$dir/jobs" "$dir/logs"
dir=$(cd "$dir" && pwd)
if compgen -G "$dir/shard-*.runs" >/dev/null; then
  die "$dir already holds shard files (shard-*.runs) from an earlier experiment: remove them or choose another folder"
fi

# Words quoted for the job scripts: q gives each followed by a space, q1 one alone.
q() { [ $# -eq 0 ] || printf '%q ' "$@"; }
q1() { printf '%q' "$1"; }

cat >"$dir/jobs/shard.sh" <<EOF
#!/usr/bin/env bash
# One shard of an experiment, written by scripts/slurm-experiment.sh.
set -euo pipefail
out=$(q1 "$dir")/shard-\${SLURM_ARRAY_TASK_ID:?not run as a Slurm array task}.runs
rm -f "\$out"
$(q "$batch" "${experiment[@]}")--shard slurm --runs-out "\$out"
if [ ! -f "\$out" ]; then
  echo "shard \$SLURM_ARRAY_TASK_ID: the batch runner exited 0 but wrote no \$out" >&2
  exit 1
fi
EOF

cat >"$dir/jobs/merge.sh" <<EOF
#!/usr/bin/env bash
# Merges the shards of an experiment, written by scripts/slurm-experiment.sh.
set -euo pipefail
files=()
for ((i = 0; i < $shards; i++)); do
  f=$(q1 "$dir")/shard-\$i.runs
  [ -f "\$f" ] || { echo "merge: shard file \$f is missing" >&2; exit 1; }
  files+=("\$f")
done
outputs=($(q "${merge_outputs[@]}"))
$(q1 "$batch") merge "\${files[@]}" "\${outputs[@]}"
for ((i = 1; i < \${#outputs[@]}; i += 2)); do
  [ -e "\${outputs[i]}" ] || { echo "merge: \${outputs[i-1]} \${outputs[i]} was not written" >&2; exit 1; }
done
EOF

array=0-$((shards - 1))${max_running:+%$max_running}
job_id() { local id; id=$(cat); id=${id%%;*}; [[ $id =~ ^[0-9]+$ ]] || return 1; echo "$id"; }

array_job=$(sbatch --parsable --job-name=allelon-shards --chdir="$PWD" --array="$array" \
  --output="$dir/logs/shard-%a.out" "${sbatch_opts[@]}" "$dir/jobs/shard.sh" | job_id) \
  || { echo "slurm-experiment.sh: submitting the shards failed" >&2; exit 1; }
if ! merge_job=$(sbatch --parsable --job-name=allelon-merge --chdir="$PWD" \
  --dependency="afterok:$array_job" --kill-on-invalid-dep=yes \
  --output="$dir/logs/merge.out" "${sbatch_opts[@]}" "$dir/jobs/merge.sh" | job_id); then
  echo "slurm-experiment.sh: submitting the merge job failed; cancelling the shards (job $array_job)" >&2
  scancel "$array_job" || true
  exit 1
fi
echo "array_job=$array_job"
echo "merge_job=$merge_job"
