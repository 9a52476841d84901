"""velkorctl list --json on the live machine against what a user runs for the
same facts: ip -j -d link, then ethtool -g for each interface velkorctl
lists. Whole processes, as a shell starts them, in pairs (one side, then the
other, round after round) so that a machine that speeds up or slows down
moves both alike; the ratio of the medians is the figure. Read-only.

    taskset -c 0 python3 bench/velkorctl_vs_tools.py build/hosts/tools/velkorctl/velkorctl [rounds]

Needs a velkorctl built without sanitizers (the hosts preset builds one).
"""
import json
import os
import statistics
import subprocess
import sys
import time


def run(argv):
    """Wall time of one process, from spawn to exit, output discarded."""
    with open(os.devnull, "wb") as null:
        start = time.perf_counter()
        pid = os.posix_spawnp(argv[0], argv, os.environ, file_actions=[
            (os.POSIX_SPAWN_DUP2, null.fileno(), 1), (os.POSIX_SPAWN_DUP2, null.fileno(), 2)])
        _, status = os.waitpid(pid, 0)
        elapsed = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0 and argv[0] != "ethtool":
        sys.exit(f"{' '.join(argv)} failed")
    return elapsed


def main():
    velkorctl = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    env_machine = os.environ.pop("VELKOR_MACHINE", None)
    if env_machine:
        print("VELKOR_MACHINE is set; measuring the live machine without it")
    listed = json.loads(subprocess.run([velkorctl, "list", "--json"], check=True, capture_output=True,
                                       text=True).stdout)["adapters"]
    names = [a["netCfgInstanceId"] for a in listed]
    ours, theirs = [], []
    for _ in range(rounds):
        ours.append(run([velkorctl, "list", "--json"]))
        theirs.append(run(["ip", "-j", "-d", "link"]) + sum(run(["ethtool", "-g", n]) for n in names))
    a, b = statistics.median(ours), statistics.median(theirs)
    print(f"interfaces listed: {', '.join(names) or 'none'}; {rounds} rounds")
    print(f"velkorctl list --json          median {a * 1e3:.2f} ms")
    print(f"ip -j -d link + {len(names)} x ethtool -g  median {b * 1e3:.2f} ms")
    print(f"ratio {a / b:.2f}")


if __name__ == "__main__":
    main()
