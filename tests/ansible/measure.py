"""Where the time of tune.yml over the twenty-host fleet goes: the playbook's
wall time, each host's task (from the recorder callback's start and end, as
profile_tasks measures it), and velkorctl's own time for the same command on
the same machine, run here without Ansible. Prints a table for
docs/performance.md.

    python3 tests/ansible/measure.py build/hosts/tools/velkorctl/velkorctl [ROUNDS]
"""

import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import fleet  # noqa: E402


def velkorctl_seconds(hosts, commands):
    """Each host's velkorctl command, on a fresh copy of its machine."""
    hosts.reset()
    times = {}
    for name, argv in commands.items():
        env = {**os.environ, "VELKOR_MACHINE": str(hosts.hosts[name]["machine"])}
        start = time.perf_counter()
        subprocess.run(argv, capture_output=True, env=env, check=False)
        times[name] = time.perf_counter() - start
    return times


def one_round(hosts, playbook, extra_env=None):
    hosts.reset()
    start = time.perf_counter()
    run, results = hosts.playbook(playbook, env=extra_env)
    wall = time.perf_counter() - start
    tasks = {name: entries[0]["end"] - entries[0]["start"] for name, entries in results.items()}
    commands = {name: entries[0]["result"].get("cmd") for name, entries in results.items()}
    return wall, tasks, commands, run.returncode


def main():
    velkorctl = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    m = statistics.median
    with tempfile.TemporaryDirectory(prefix="velkor-fleet-") as folder:
        hosts = fleet.Fleet(folder, velkorctl)
        try:
            fleet.build_collection(hosts.folder)
            for label, env in (("ssh, ControlPersist (Ansible's defaults)", None),
                               ("the same with pipelining", {"ANSIBLE_PIPELINING": "True"})):
                rows = {}
                for _ in range(rounds):
                    # Cold: every host connects afresh; warm: the control
                    # masters of the run before are reused.
                    hosts.disconnect()
                    for kind, playbook in (("cold", fleet.EXAMPLES / "tune.yml"), ("warm", fleet.EXAMPLES / "tune.yml"),
                                           ("warm ping", fleet.HERE / "ping.yml")):
                        wall, tasks, commands, rc = one_round(hosts, playbook, env)
                        row = rows.setdefault(kind, {"wall": [], "task": [], "tool": []})
                        row["wall"].append(wall)
                        row["task"].append(m(tasks.values()))
                        if kind != "warm ping":
                            assert rc == 2, "only the refusing host fails"
                            row["tool"].append(m(velkorctl_seconds(hosts, commands).values()))
                for kind, row in rows.items():
                    print(json.dumps({
                        "mode": label, "run": kind, "rounds": rounds,
                        "playbook_wall_s": round(m(row["wall"]), 2),
                        "task_per_host_median_s": round(m(row["task"]), 3),
                        "velkorctl_per_host_median_ms": round(1000 * m(row["tool"]), 1) if row["tool"] else None,
                    }), flush=True)
        finally:
            hosts.close()


if __name__ == "__main__":
    main()
