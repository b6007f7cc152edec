#!/bin/sh
# Setup for the scale-out tests (ctest labels "scale" and "slurm"): a
# single-node Slurm (controller and one node on this host) started by hand,
# since CI machines run no init system that would start it.
# Safe to run again: installs are skipped when present, daemons that answer
# are left alone.
set -eu
# Said again below only once this run brought the node up.
rm -f "$(dirname "$0")/../test-env"

need=
command -v slurmctld >/dev/null 2>&1 || need="$need slurm-wlm munge"
if [ -n "$need" ]; then
  apt-get update -q
  # shellcheck disable=SC2086  # word splitting of the package list is meant
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q $need
fi

# ---- Slurm ------------------------------------------------------------------
node=$(hostname -s)
conf=/etc/slurm/slurm.conf
mkdir -p /etc/slurm /var/spool/slurmctld /var/spool/slurmd /var/log/slurm \
         /run/munge /run/slurm
# The node line comes from slurmd itself so that it matches this machine.
nodeline=$(slurmd -C | sed -n 's/ *UpTime=.*//; /^NodeName=/p')
cat > "$conf" <<CONF
ClusterName=vemlox-ci
# The loopback address spares a lookup of this host's name, which a CI
# container may not be able to resolve.
SlurmctldHost=$node(127.0.0.1)
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
StateSaveLocation=/var/spool/slurmctld
SlurmdSpoolDir=/var/spool/slurmd
SlurmctldPidFile=/run/slurm/slurmctld.pid
SlurmdPidFile=/run/slurm/slurmd.pid
SlurmctldLogFile=/var/log/slurm/slurmctld.log
SlurmdLogFile=/var/log/slurm/slurmd.log
# No cgroups here: containers often lack a writable cgroup tree, and
# linuxproc tracks the job's processes through /proc instead.
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
MpiDefault=none
SchedulerType=sched/backfill
$nodeline NodeAddr=127.0.0.1 State=UNKNOWN
PartitionName=ci Nodes=$node Default=YES MaxTime=INFINITE State=UP
CONF

# Whether the daemon whose pid file is $1 is running.
running() { [ -s "$1" ] && kill -0 "$(cat "$1")" 2>/dev/null; }

if ! running /run/munge/munged.pid; then
  [ -s /etc/munge/munge.key ] || mungekey --create
  mkdir -p /var/lib/munge /var/log/munge
  chown -R munge:munge /etc/munge /run/munge /var/lib/munge /var/log/munge
  su -s /bin/sh munge -c /usr/sbin/munged || echo "scale.sh: munged did not start" >&2
fi
running /run/slurm/slurmctld.pid || slurmctld || echo "scale.sh: slurmctld did not start" >&2
running /run/slurm/slurmd.pid || slurmd || echo "scale.sh: slurmd did not start" >&2

# Wait until the node takes jobs; a missing Slurm fails only the "slurm" tests.
i=0
until sinfo -h -o %T 2>/dev/null | grep -q idle; do
  i=$((i + 1))
  if [ $i -gt 30 ]; then
    echo "scale.sh: the Slurm node did not become idle; see /var/log/slurm" >&2
    exit 0
  fi
  sleep 1
done

# The Slurm tests submit only to this controller, which they learn from
# VEMLOX_TEST_SLURM in .ci/test-env (kept out of the repository).
echo "scale.sh: Slurm of cluster vemlox-ci is up; VEMLOX_TEST_SLURM=1 in .ci/test-env"
echo "VEMLOX_TEST_SLURM=1" > "$(dirname "$0")/../test-env"
