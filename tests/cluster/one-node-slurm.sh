#!/usr/bin/env bash
# Starts a private one-node Slurm cluster on this machine (munged, slurmctld,
# slurmd, each with files and ports of its own), runs one command against it,
# and stops every daemon it started by its process id, whatever way the
# command ends.
#
#   one-node-slurm.sh WORK_DIR -- COMMAND [ARGS...]
#
# The command runs with SLURM_CONF set to WORK_DIR/slurm.conf, so sbatch,
# squeue, sinfo and scancel reach this cluster only. WORK_DIR keeps the
# configuration, the controller's state and the daemons' logs; sockets live in
# a private directory under /tmp, as their paths must be short. Slurm's
# daemons run as root: run this as root, or as a user that may use sudo.
#
# Exit status: the command's own; 2 for a wrong command line; 3 when the
# cluster cannot be run here (not root, a program missing); 4 when it did not
# come up (the daemons' logs are printed).

# shellcheck disable=SC2317 # the stopping functions run from the traps
set -uo pipefail

readonly me=${0##*/}
readonly start_timeout=60 stop_timeout=15
fail() { echo "$me: $2" >&2; exit "$1"; }

if [ $# -lt 3 ] || [ "$2" != "--" ]; then
  echo "usage: $me WORK_DIR -- COMMAND [ARGS...]" >&2
  exit 2
fi

if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
    exec sudo -n --preserve-env -- "$BASH" "$0" "$@"
  fi
  fail 3 "slurmd and slurmctld must run as root; run this as root or as a user with sudo"
fi

for program in munged munge slurmctld slurmd sinfo sbatch squeue scancel setpriv; do
  command -v "$program" >/dev/null ||
    fail 3 "$program is missing; scripts/install-deps.sh installs it (Debian's slurm-wlm and munge)"
done
id munge >/dev/null 2>&1 || fail 3 "there is no munge user; install Debian's munge package"

# The daemons and the command see this cluster's variables only, none of an
# outer job's.
for variable in "${!SLURM_@}"; do unset "$variable"; done

mkdir -p "$1" || fail 3 "cannot make the work directory $1"
work=$(cd "$1" && pwd)
shift 2

# A fresh state each time: jobs of an earlier run must not come back.
rm -rf "$work/state" "$work/log"
mkdir -p "$work/state" "$work/log"
run=$(mktemp -d /tmp/morv-slurm.XXXXXX) || fail 3 "cannot make a directory under /tmp"
chmod 755 "$run"
mkdir -m 700 "$run/spool"
# Clients reach the socket through this directory.
mkdir -m 755 "$run/munge"
chown munge: "$run/munge"

# Every process started here: each daemon in a session of its own, so that a
# Ctrl-C reaches this script only and the daemons stop in order.
munged_pid='' controller_pid='' node_pid='' command_pid=''
process_state() {  # R, S, Z...: the field after the command name in /proc/PID/stat
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return
  stat=${stat##*) }
  echo "${stat%% *}"
}
running() { kill -0 "$1" 2>/dev/null && [ "$(process_state "$1")" != Z ]; }
stop() {  # PID [group]: TERM, then KILL past the timeout; with group, its process group
  [ -n "$1" ] || return 0
  local target=$1 waited=0
  [ "${2:-}" = group ] && target=-$1
  kill -TERM -- "$target" 2>/dev/null || return 0
  while running "$1" && [ "$waited" -lt $((stop_timeout * 10)) ]; do
    sleep 0.1
    waited=$((waited + 1))
  done
  kill -KILL -- "$target" 2>/dev/null
  wait "$1" 2>/dev/null
}
cleanup() {
  local status=$? waited=0
  trap '' INT TERM
  stop "$command_pid" group
  if [ -n "$controller_pid" ] && running "$controller_pid" && [ -n "$node_pid" ] && running "$node_pid"; then
    # A job still running would leave its slurmstepd behind the daemons.
    scancel --quiet --full --user=root 2>/dev/null
    while [ -n "$(squeue -h -t running,completing -o %i 2>/dev/null)" ] &&
          [ "$waited" -lt $((stop_timeout * 10)) ]; do
      sleep 0.1
      waited=$((waited + 1))
    done
  fi
  stop "$node_pid"
  stop "$controller_pid"
  stop "$munged_pid"
  rm -rf "$run"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

show_logs() {
  local log
  for log in "$work"/log/*.log; do
    [ -s "$log" ] || log=${log%.log}.out
    [ -s "$log" ] || continue
    echo "--- ${log##*/}" >&2
    tail -n 40 "$log" >&2
  done
}
# Ports below the ephemeral range, not in use by anyone (a system Slurm, or
# another run of this script).
ports_in_use() {  # the local ports of every TCP socket, from the kernel's tables
  local slot local_address rest
  cat /proc/net/tcp /proc/net/tcp6 2>/dev/null | while read -r slot local_address rest; do
    [ "$slot" = sl ] || echo $((16#${local_address##*:}))
  done
}
free_port() {  # PORT...: a free port, none of those given
  local ephemeral_low ephemeral_high low high port
  read -r ephemeral_low ephemeral_high </proc/sys/net/ipv4/ip_local_port_range
  if [ "$ephemeral_low" -gt 11000 ]; then
    low=10000 high=$((ephemeral_low - 1))
  else
    low=$((ephemeral_high + 1)) high=65535
  fi
  while :; do
    port=$((low + (RANDOM * 32768 + RANDOM) % (high - low + 1)))
    if ! { ports_in_use; printf '%s\n' "$@"; } | grep -qx "$port"; then
      echo "$port"
      return
    fi
  done
}
controller_port=$(free_port)
node_port=$(free_port "$controller_port")

node=$(hostname -s)
cpus=$(nproc)
# The README's job script asks for 2 CPUs a task.
[ "$cpus" -ge 2 ] || cpus=2
socket=$run/munge/munge.socket

# munge: a key of its own, a daemon of its own on its own socket. In the
# foreground it logs to standard error; its files stay out of the system's.
dd if=/dev/urandom of="$run/munge/munge.key" bs=1024 count=1 status=none
chown munge: "$run/munge/munge.key"
chmod 400 "$run/munge/munge.key"
setsid setpriv --reuid=munge --regid=munge --init-groups \
  munged --foreground --force --socket="$socket" --key-file="$run/munge/munge.key" \
         --pid-file="$run/munge/munged.pid" --log-file="$run/munge/munged.log" \
         --seed-file="$run/munge/munged.seed" </dev/null 2>"$work/log/munged.log" &
munged_pid=$!

cat >"$work/slurm.conf" <<EOF
# A one-node cluster of its own, made by $me.
ClusterName=morvtest
SlurmctldHost=$node(127.0.0.1)
SlurmctldPort=$controller_port
SlurmdPort=$node_port
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$socket
SlurmUser=root
SlurmdUser=root
StateSaveLocation=$work/state
SlurmdSpoolDir=$run/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/log/slurmctld.log
SlurmdLogFile=$work/log/slurmd.log
SlurmctldDebug=info
SlurmdDebug=info
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
SwitchType=switch/none
MpiDefault=none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SlurmdParameters=config_overrides
ReturnToService=2
MailProg=/bin/true
# Jobs here ask for CPUs, not memory.
NodeName=$node NodeAddr=127.0.0.1 CPUs=$cpus RealMemory=256 State=UNKNOWN
PartitionName=debug Nodes=ALL Default=YES MaxTime=INFINITE State=UP
EOF
export SLURM_CONF=$work/slurm.conf

waited=0
until [ -S "$socket" ] && munge --socket="$socket" --no-input 2>/dev/null |
        unmunge --socket="$socket" >/dev/null 2>&1; do
  if ! running "$munged_pid" || [ "$waited" -ge $((start_timeout * 10)) ]; then
    show_logs
    fail 4 "munged did not start"
  fi
  sleep 0.1
  waited=$((waited + 1))
done

# In the foreground (-D) they log to standard error too: the .out files keep
# what they say before their log files open.
setsid slurmctld -D -f "$SLURM_CONF" </dev/null >"$work/log/slurmctld.out" 2>&1 &
controller_pid=$!
setsid slurmd -D -f "$SLURM_CONF" -N "$node" </dev/null >"$work/log/slurmd.out" 2>&1 &
node_pid=$!

started=$SECONDS
until [ "$(sinfo -h -n "$node" -o %T 2>/dev/null)" = idle ]; do
  for pid in "$munged_pid" "$controller_pid" "$node_pid"; do
    running "$pid" || { show_logs; fail 4 "a daemon ended while the cluster came up"; }
  done
  if [ $((SECONDS - started)) -ge "$start_timeout" ]; then
    sinfo -N -l >&2
    show_logs
    fail 4 "the node was not idle after $start_timeout s"
  fi
  sleep 0.2
done

# A process group of its own, so that everything it started stops with it.
setsid "$@" <&0 &
command_pid=$!
wait "$command_pid"
status=$?
command_pid=''
exit "$status"
