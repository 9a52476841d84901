#!/usr/bin/env python3
"""How often an interrupted `velkorctl reset` loses configuration for good.

    python3 tests/restart/reset_interruptions.py VELKORCTL [--kills 200] [--terms 50] [--max-ms 12] [--seed N]

Run as root. The script runs itself again inside a network and mount
namespace of its own (unshare), checks there that its network namespace is
not the one of the run that started it, and refuses to go on otherwise;
nothing here reaches an interface of the machine. Inside, sysfs is mounted afresh, a tmpfs covers /run (so the restart
journal lives and dies with the namespace), and a veth pair vk0/vk1 stands in
for a PCI adapter (as tools/velkorctl/tests/private_network.py does it).

Each trial configures vk0 afresh: IPv4 and IPv6 addresses (one with
lifetimes, one link-local of the administrator's), static routes in two
tables, an IPv6 route from an address (which waits for duplicate address
detection after the restart), nexthop objects and the routes over them,
static neighbour entries (permanent and noarp, IPv4 and IPv6, and a proxy
entry), and one route of protocol 42 (a routing daemon's, which a restart
leaves to it).
Then `velkorctl reset vk0` runs and is

  - killed with SIGKILL at a random point 0 to max-ms after it started, and
    run a second time (a plain `velkorctl reset vk0`); or
  - sent SIGTERM at such a point, with no second run.

A lasting loss is a trial after which the link is down, or an address, a
route of protocol boot or static, a nexthop object or a static neighbour
entry of the configuration is missing. "Left short by the signal" counts the trials where that was so right
after the signal, before any second run (the signal came after the link went
down). Also printed: the losses counted against what an uninterrupted reset
of the same build leaves (which may itself drop things).
"""

import argparse
import json
import os
import random
import signal
import subprocess
import sys
import time

# The veth shown as a PCI adapter, and the wait for duplicate address
# detection, are velkorctl's own tests' helpers.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "velkorctl", "tests"))
from private_network import pci_devices, present_as_pci, settle  # noqa: E402

# Marks the run that unshare started; it proves nothing by itself.
INSIDE = "--inside"


def sh(command, check=True):
    result = subprocess.run(["sh", "-c", command], capture_output=True, text=True, timeout=60)
    if check and result.returncode != 0:
        raise RuntimeError(f"{command}: {result.stderr.strip()}")
    return result.stdout


def ip_json(args):
    out = sh("ip -j " + args)
    return json.loads(out) if out.strip() else []


def make_network():
    devices = pci_devices()
    if not devices:
        raise SystemExit("this machine has no PCI device to present the veth as")
    sh("mount -t sysfs sysfs /sys && mount -t tmpfs -o mode=0755 tmpfs /run")
    sh("ip link set lo up && ip link add vk0 type veth peer name vk1 && ip link set vk1 up && ip link set vk0 up")
    # Duplicate address detection in a tenth of a second, so that a trial is
    # quick; the restore still has to wait for it.
    sh("sysctl -q -w net.ipv6.neigh.vk0.retrans_time_ms=100 net.ipv6.conf.vk0.router_solicitation_delay=0 "
       "net.ipv6.conf.vk0.dad_transmits=1")
    sh(" && ".join(present_as_pci({"vk0": f"/sys/bus/pci/devices/{devices[0]}"})))


def configure():
    sh("ip nexthop flush >/dev/null 2>&1; ip -4 addr flush dev vk0; ip -6 addr flush dev vk0 scope global; "
       "ip -6 addr del fe80::1/64 dev vk0 2>/dev/null; ip route flush table 100; ip -6 route flush table 100; "
       "for p in boot static 42; do ip route flush table main proto $p; ip -6 route flush table main proto $p; done; "
       "ip neigh flush dev vk0 nud all; ip neigh del proxy 10.0.0.50 dev vk0 2>/dev/null; "
       "ip link set vk0 up; rm -rf /run/velkor", check=False)
    sh("ip addr add 10.0.0.2/24 dev vk0 && ip addr add 10.0.1.2/24 dev vk0 && "
       "ip addr add 2001:db8::2/64 dev vk0 && ip addr add 2001:db8:1::2/64 dev vk0 && "
       "ip addr add 2001:db8:3::2/64 dev vk0 valid_lft 3000 preferred_lft 2000 && ip addr add fe80::1/64 dev vk0")
    settle(sh)
    sh("ip route add default via 10.0.0.1 proto static && ip -6 route add default via 2001:db8::1 dev vk0 && "
       "ip route add 10.9.0.0/16 via 10.0.0.1 table 100 && "
       "ip -6 route add 2001:db8:9::/48 via 2001:db8::1 dev vk0 table 100 && "
       "ip -6 route add 2001:db8:5::/48 via 2001:db8::1 dev vk0 src 2001:db8::2 && "
       "ip nexthop add id 10 via 10.0.0.1 dev vk0 && ip nexthop add id 11 via 10.0.1.1 dev vk0 && "
       "ip nexthop add id 20 group 10/11 && "
       "ip route add 10.20.0.0/16 nhid 10 && ip route add 10.21.0.0/16 nhid 20 && "
       "ip route add 10.42.0.0/16 via 10.0.0.1 proto 42 && "
       "ip neigh add 10.0.0.99 lladdr 02:00:00:00:00:99 nud permanent dev vk0 && "
       "ip neigh add 10.0.0.98 lladdr 02:00:00:00:00:98 nud noarp dev vk0 && "
       "ip -6 neigh add 2001:db8::99 lladdr 02:00:00:00:00:97 nud permanent router dev vk0 && "
       "ip neigh add proxy 10.0.0.50 dev vk0")


def snapshot():
    """What a reset must leave: vk0 up, its addresses (the kernel's own
    link-local aside), its routes of protocol boot or static, the nexthop
    objects, its static neighbour entries (not what the kernel learned or
    made for multicast groups); one line each."""
    lines = set()
    link = ip_json("link show dev vk0")[0]
    if "UP" not in link["flags"]:
        lines.add("link down")
    for address in ip_json("addr show dev vk0")[0]["addr_info"]:
        local = address["local"]
        if local.startswith("fe80:") and local != "fe80::1":
            continue
        lines.add(f"addr {local}/{address['prefixlen']}" + (" dynamic" if address.get("dynamic") else ""))
    nexthops = {}
    for nexthop in ip_json("nexthop show"):
        nexthop.pop("flags", None)
        nexthops[nexthop["id"]] = nexthop
        lines.add("nexthop " + json.dumps(nexthop, sort_keys=True))
    for family in ("-4", "-6"):
        for route in ip_json(f"{family} route show table all"):
            ours = route.get("dev") == "vk0" or route.get("nhid") in nexthops or \
                any(n.get("dev") == "vk0" for n in route.get("nexthops", []))
            if not ours or route.get("type") or route.get("protocol", "boot") not in ("boot", "static"):
                continue
            for volatile in ("flags", "expires", "nexthops"):
                route.pop(volatile, None)
            lines.add("route " + json.dumps(route, sort_keys=True))
    for which in ("nud all", "proxy"):
        for entry in ip_json(f"neigh show dev vk0 {which}"):
            state = set(entry.get("state", []))
            if "proxy" in entry or "PERMANENT" in state or ("NOARP" in state and not entry["dst"].startswith("ff")):
                entry.pop("dev", None)
                lines.add("neigh " + json.dumps(entry, sort_keys=True))
    return lines


def velkorctl_env():
    env = {k: v for k, v in os.environ.items() if k != "VELKOR_MACHINE"}
    env.update({"LC_ALL": "C.UTF-8", "XDG_STATE_HOME": "/dev/null/no-state"})
    return env


def run_to_end(velkorctl):
    return subprocess.run([velkorctl, "reset", "vk0"], capture_output=True, text=True, timeout=60, env=velkorctl_env())


def interrupted(velkorctl, sig, delay_ms):
    """velkorctl reset vk0, sent sig delay_ms after it started; whether it
    was still running then, and its exit status."""
    process = subprocess.Popen([velkorctl, "reset", "vk0"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               env=velkorctl_env())
    time.sleep(delay_ms / 1000)
    running = process.poll() is None
    if running:
        process.send_signal(sig)
    return running, process.wait()


def inside(args):
    velkorctl = args.velkorctl
    make_network()
    rng = random.Random(args.seed)

    configure()
    full = snapshot()
    done = run_to_end(velkorctl)
    if done.returncode != 0:
        raise SystemExit(f"an uninterrupted reset failed: {done.stderr.strip()}")
    settle(sh)
    baseline = snapshot()
    own_drops = sorted(full - baseline)
    print(f"an uninterrupted reset of this build keeps {len(full & baseline)} of {len(full)} items"
          + (f"; it drops: {own_drops}" if own_drops else ""))

    results = {}
    for kind, sig, trials in (("SIGKILL, then a second reset", signal.SIGKILL, args.kills),
                              ("SIGTERM, no second run", signal.SIGTERM, args.terms)):
        tally = {"trials": trials, "signalled while running": 0, "left short by the signal": 0, "lasting losses": 0,
                 "losses of what an uninterrupted reset keeps": 0, "second runs failed": 0, "exit statuses": {}}
        examples = []
        for _ in range(trials):
            configure()
            expected = snapshot()
            running, status = interrupted(velkorctl, sig, rng.uniform(0, args.max_ms))
            tally["signalled while running"] += running
            tally["exit statuses"][status] = tally["exit statuses"].get(status, 0) + 1
            # What the signal left, before anything runs again.
            tally["left short by the signal"] += bool(expected - snapshot())
            if sig == signal.SIGKILL:
                again = run_to_end(velkorctl)
                if again.returncode != 0:
                    tally["second runs failed"] += 1
                    examples.append(again.stderr.strip())
            settle(sh)
            lost = expected - snapshot()
            if lost:
                tally["lasting losses"] += 1
                if len(examples) < 3:
                    examples.append(sorted(lost))
            if lost & baseline:
                tally["losses of what an uninterrupted reset keeps"] += 1
        results[kind] = tally
        print(f"{kind}: {json.dumps(tally)}")
        for example in examples:
            print(f"  e.g. {example}")
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("velkorctl")
    parser.add_argument("--kills", type=int, default=200)
    parser.add_argument("--terms", type=int, default=50)
    parser.add_argument("--max-ms", type=float, default=12.0)
    parser.add_argument("--seed", type=int, default=24)
    parser.add_argument(INSIDE, action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    args.velkorctl = os.path.abspath(args.velkorctl)
    if not args.inside:
        command = ["unshare", "--net", "--mount", "--propagation", "private", sys.executable,
                   os.path.abspath(__file__), *sys.argv[1:], INSIDE]
        try:
            return subprocess.run(command).returncode
        except OSError as e:
            raise SystemExit(f"cannot run unshare: {e}")
    # unshare execs this program without forking, so the parent is the outer
    # run, in the namespace this one had to leave. The flag alone could have
    # been typed by anyone; the namespaces themselves are compared.
    try:
        own = os.readlink("/proc/self/ns/net")
        outer = os.readlink(f"/proc/{os.getppid()}/ns/net")
    except OSError as e:
        raise SystemExit(f"cannot compare this run's network namespace with its parent's: {e}")
    if own == outer:
        raise SystemExit("in the same network namespace as the run that started this one: refusing to run")
    return inside(args)


if __name__ == "__main__":
    sys.exit(main())
