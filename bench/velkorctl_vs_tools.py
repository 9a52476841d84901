"""velkorctl against what a user runs for the same facts. Whole processes, as
a shell starts them, in pairs (one side, then the other, round after round)
so that a machine that speeds up or slows down moves both alike; the ratio
of the medians is the figure. Read-only.

    taskset -c 0 python3 bench/velkorctl_vs_tools.py VELKORCTL [rounds] [--show [IF]]
    taskset -c 0 python3 bench/velkorctl_vs_tools.py VELKORCTL [rounds] --adapters 1,4,16,64,256 [--show] [--json]

What is compared:
    (default)  velkorctl list --json   against ip -j -d link, then ethtool -g for each interface velkorctl lists
    --show     velkorctl -j show --all (every property of every adapter) against ip -j -d link, then
               ethtool -k, -l, -c, -a and -g for each, five processes an adapter
    --show IF  velkorctl -j show IF against ip -j -d link show IF and the five ethtool processes for IF

The first form measures the live machine, without CAP_NET_ADMIN for either
side (setpriv drops it; reading needs none). The second, as root, measures
N adapters for each N given: a network namespace of its own with N veth
pairs, one veth of each presented to velkorctl as a PCI adapter (a tmpfs
over /sys/class/net in a mount namespace of its own, as the tests do), so
that the machine's own interfaces are never touched; veths answer ethtool
-g, -c and -a with "Operation not supported", which costs the tools' side a
process each all the same. --json prints the results as JSON (for
bench/plot.py).

Needs a velkorctl built without sanitizers (the release or hosts preset).
"""
import glob
import json
import os
import statistics
import subprocess
import sys
import time
import uuid

# The tests' way of showing a veth as a PCI adapter.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools", "velkorctl", "tests"))
from private_network import present_as_pci  # noqa: E402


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


# ethtool's reads of every kind velkorctl show has: features, channels,
# coalescing, pause and rings (link modes and the MTU come with ip -d).
SHOW_KINDS = ["-k", "-l", "-c", "-a", "-g"]


def sides(velkorctl, what, names):
    """(velkorctl's command, the tools' commands) for one round."""
    if what == "list":
        return [velkorctl, "list", "--json"], [["ip", "-j", "-d", "link"]] + [["ethtool", "-g", n] for n in names]
    if what == "show":
        return ([velkorctl, "-j", "show", "--all"],
                [["ip", "-j", "-d", "link"]] + [["ethtool", k, n] for n in names for k in SHOW_KINDS])
    return ([velkorctl, "-j", "show", what],
            [["ip", "-j", "-d", "link", "show", what]] + [["ethtool", k, what] for k in SHOW_KINDS])


def measure(velkorctl, rounds, what="list"):
    """(interface names, velkorctl's median, the tools' median) in seconds."""
    listed = json.loads(subprocess.run([velkorctl, "list", "--json"], check=True, capture_output=True,
                                       text=True).stdout)["adapters"]
    names = [a["netCfgInstanceId"] for a in listed]
    ours_argv, theirs_argv = sides(velkorctl, what, names)
    ours, theirs = [], []
    for _ in range(rounds):
        ours.append(run(ours_argv))
        theirs.append(sum(run(argv) for argv in theirs_argv))
    return names, statistics.median(ours), statistics.median(theirs)


def in_namespace(velkorctl, rounds, adapters, what):
    """One size: its namespace made, measured from inside, and removed."""
    devices = sorted(glob.glob("/sys/bus/pci/devices/*"))
    if not devices:
        sys.exit("no PCI device for the veths to stand in for")
    name = f"velkor-bench-{uuid.uuid4().hex[:8]}"
    subprocess.run(["ip", "netns", "add", name], check=True)
    try:
        batch = "".join(f"link add name vk{2 * i} type veth peer name vk{2 * i + 1}\n" for i in range(adapters))
        subprocess.run(["ip", "-n", name, "-batch", "-"], input=batch, text=True, check=True)
        # Inside, the veths vk0, vk2, ... shown as PCI adapters.
        script = "\n".join(["set -e", *present_as_pci({f"vk{2 * i}": devices[i % len(devices)]
                                                          for i in range(adapters)}), 'exec "$@"'])
        env = dict(os.environ)
        env.pop("VELKOR_MACHINE", None)
        out = subprocess.run(["ip", "netns", "exec", name, "unshare", "-m", "--propagation", "private",
                              "sh", "-c", script, "sh", sys.executable, os.path.abspath(__file__),
                              "--inside", velkorctl, str(rounds), what],
                             env=env, check=True, capture_output=True, text=True, timeout=3600).stdout
        return json.loads(out)
    finally:
        subprocess.run(["ip", "netns", "del", name], check=False)


def main():
    args = sys.argv[1:]
    if args and args[0] == "--inside":
        names, a, b = measure(args[1], int(args[2]), args[3])
        print(json.dumps({"adapters": len(names), "velkorctl": a * 1e3, "tools": b * 1e3, "ratio": a / b}))
        return
    as_json = "--json" in args
    args = [a for a in args if a != "--json"]
    what = "list"
    if "--show" in args:
        i = args.index("--show")
        what = args[i + 1] if i + 1 < len(args) and not args[i + 1].startswith("-") and not args[i + 1].isdigit() \
            else "show"
        del args[i:i + (2 if what != "show" else 1)]
    sizes = None
    if "--adapters" in args:
        i = args.index("--adapters")
        sizes = [int(n) for n in args[i + 1].split(",")]
        del args[i:i + 2]
    velkorctl = os.path.abspath(args[0])
    rounds = int(args[1]) if len(args) > 1 else 200
    if os.environ.pop("VELKOR_MACHINE", None):
        print("VELKOR_MACHINE is set; measuring without it", file=sys.stderr)
    if sizes is None:
        if os.geteuid() == 0 and os.environ.get("VELKOR_BENCH_READING") != "1":
            # This machine's adapters are read by processes that could not
            # change them.
            os.execvpe("setpriv", ["setpriv", "--inh-caps=-net_admin", "--bounding-set=-net_admin", "--",
                                   sys.executable, os.path.abspath(__file__), *sys.argv[1:]],
                       {**os.environ, "VELKOR_BENCH_READING": "1"})
        names, a, b = measure(velkorctl, rounds, what)
        ours, theirs = sides(velkorctl, what, names)
        print(f"interfaces listed: {', '.join(names) or 'none'}; {rounds} rounds")
        print(f"{' '.join(ours[1:])}: median {a * 1e3:.2f} ms")
        print(f"{len(theirs)} processes ({theirs[0][0]} {' '.join(theirs[0][1:])}, ...): median {b * 1e3:.2f} ms")
        print(f"ratio {a / b:.2f}")
        return
    if os.geteuid() != 0:
        sys.exit("--adapters makes network namespaces of its own, which needs root")
    results = []
    if not as_json:
        print(f"medians of {rounds} rounds\nadapters  velkorctl ms  ip + ethtool ms  ratio")
    for n in sizes:
        result = in_namespace(velkorctl, rounds, n, what)
        if result["adapters"] != n:
            sys.exit(f"velkorctl listed {result['adapters']} of the {n} adapters")
        results.append(result)
        if not as_json:
            print(f"{n:8d}  {result['velkorctl']:12.2f}  {result['tools']:15.2f}  {result['ratio']:5.2f}", flush=True)
    if as_json:
        ours, theirs = sides("velkorctl", what, ["IF"])
        context = {"benchmark": "velkorctl_vs_tools", "unit": "ms", "statistic": "median", "rounds": rounds,
                   "velkorctl": " ".join(ours),
                   "tools": "ip -j -d link + " + ", ".join(" ".join(argv[:-1]) for argv in theirs[1:]) + " per adapter"}
        print(json.dumps({"context": context, "results": results}, indent=2))


if __name__ == "__main__":
    main()
