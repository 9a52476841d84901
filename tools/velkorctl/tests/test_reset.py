"""velkorctl reset on the live Linux machine, in a network and mount namespace
of the test's own (private_network.py; /run is a tmpfs there, so the restart
journals go with it): the plan item by item with each one's protocol, a
restart killed with the link down finished by the next reset (and shown
meanwhile), and SIGTERM held until everything is back.

The restart is caught half-way by its IPv6 route from an address, which the
restore can add only once duplicate address detection has passed again
(about a second): the moment the route is gone and the journal there, the
link has been down and the restore waits.
"""

import json
import os
import signal
import subprocess
import time

import pytest

import private_network
from velkorctl_env import environment

VELKORCTL = os.environ.get("VELKORCTL", "velkorctl")


@pytest.fixture
def network():
    try:
        network = private_network.PrivateNetwork(["vk0"])
    except private_network.Unavailable as e:
        pytest.skip(str(e))
    network.sh("sysctl -q -w net.ipv6.conf.vk0.disable_ipv6=0 && ip link set vk0 up"
               " && ip addr add 192.0.2.1/24 dev vk0 && ip addr add 2001:db8::1/64 dev vk0"
               " && ip addr add 2001:db8:3::1/64 dev vk0 valid_lft 3000 preferred_lft 2000")
    private_network.settle(network.sh)
    network.sh("ip route add default via 192.0.2.254 && ip -6 route add 2001:db8:5::/48 via 2001:db8::2 dev vk0 "
               "src 2001:db8::1 && ip nexthop add id 10 via 192.0.2.253 dev vk0 && "
               "ip route add 203.0.113.0/24 nhid 10 && ip route add 198.51.100.0/24 via 192.0.2.254 proto 42")
    yield network
    network.close()


def configuration(network):
    """What a reset must leave: vk0 up, its addresses (not the kernel's
    link-local one), nexthop objects, and routes of protocol boot or static."""
    lines = {"up" if "UP" in network.link("vk0")["flags"] else "down"}
    for address in json.loads(network.sh("ip -j addr show dev vk0"))[0]["addr_info"]:
        if address.get("local", "fe80:").startswith("fe80:"):
            continue
        lines.add(f"addr {address['local']}/{address['prefixlen']}")
    lines |= {"nexthop " + line.strip() for line in network.sh("ip nexthop show").splitlines()}
    for family in ("-4", "-6"):
        for route in json.loads(network.sh(f"ip -j {family} route show table all")):
            if route.get("protocol") in ("kernel", "babel") or "type" in route:
                continue
            route.pop("flags", None)
            lines.add("route " + json.dumps(route, sort_keys=True))
    return lines


def started(network, *args):
    return subprocess.Popen(["nsenter", "-t", str(network.holder.pid), "--net", "--mount", VELKORCTL, *args],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            env=environment(machine=None, extra={"LC_ALL": "C.UTF-8",
                                                                 "XDG_STATE_HOME": "/dev/null/no-state"}))


def catch_half_way(network, process):
    """Waits until the restart has taken the link down and waits to put back
    the route from 2001:db8::1; fails when it ended first."""
    for _ in range(2000):
        if process.poll() is not None:
            raise AssertionError(f"the reset ended before it was caught half-way: {process.communicate()}")
        journals = network.sh("ls /run/velkor 2>/dev/null; true").split()
        if journals and not network.sh("ip -6 route show 2001:db8:5::/48").strip():
            return journals
        time.sleep(0.002)
    raise AssertionError("the reset was never seen half-way")


def test_the_dry_run_names_each_item_kept_or_left_by_its_protocol(network):
    out = network.velkorctl("reset", "vk0", "--dry-run")
    assert out.returncode == 0, out.stderr
    assert "then put back 3 addresses, 1 nexthop object and 3 routes; leave 1 route to whoever installed it" in out.stdout
    lines = [line.strip() for line in out.stdout.splitlines()[1:]]
    assert "put back  nexthop id 10 via 192.0.2.253, protocol 0 (unspec)" in lines
    assert "put back  route 203.0.113.0/24 nhid 10, protocol 3 (boot)" in lines
    assert "leave     route 198.51.100.0/24 via 192.0.2.254, protocol 42 (babel)" in lines
    assert any(line.startswith("put back  address 2001:db8:3::1/64 valid_lft ") for line in lines), lines

    document = json.loads(network.velkorctl("-j", "reset", "vk0", "--dry-run").stdout)
    plan = document["adapters"][0]["plan"]
    assert plan["putBack"] == {"addresses": 3, "nexthops": 1, "routes": 3, "neighbours": 0}
    assert plan["left"] == {"addresses": 0, "nexthops": 0, "routes": 1, "neighbours": 0}
    assert plan["interrupted"] is None and plan["journal"].startswith("/run/velkor/")
    left = [item for item in plan["items"] if not item["kept"]]
    assert left == [{"kind": "route", "object": "198.51.100.0/24 via 192.0.2.254", "family": "inet", "protocol": 42,
                     "protocolName": "babel", "kept": False}]


def test_the_dry_run_names_the_static_neighbour_entries_it_puts_back(network):
    network.sh("ip neigh add 192.0.2.99 lladdr 02:00:00:00:00:99 nud permanent dev vk0"
               " && ip -6 neigh add 2001:db8::98 lladdr 02:00:00:00:00:98 nud noarp dev vk0"
               " && ip neigh add proxy 192.0.2.50 dev vk0"
               " && ip neigh add 192.0.2.97 lladdr 02:00:00:00:00:97 nud reachable dev vk0")
    out = network.velkorctl("reset", "vk0", "--dry-run")
    assert out.returncode == 0, out.stderr
    assert "then put back 3 addresses, 1 nexthop object, 3 routes and 3 neighbour entries;" in out.stdout
    lines = [line.strip() for line in out.stdout.splitlines()[1:]]
    neighbours = [line for line in lines if " neighbour " in line]
    assert neighbours == ["put back  neighbour 192.0.2.99 lladdr 02:00:00:00:00:99 permanent, protocol 0 (unspec)",
                          "put back  neighbour 2001:db8::98 lladdr 02:00:00:00:00:98 noarp, protocol 0 (unspec)",
                          "put back  neighbour 192.0.2.50 proxy, protocol 0 (unspec)"], lines
    assert lines.index(neighbours[0]) > max(i for i, line in enumerate(lines) if " route " in line)

    plan = json.loads(network.velkorctl("-j", "reset", "vk0", "--dry-run").stdout)["adapters"][0]["plan"]
    assert plan["putBack"]["neighbours"] == 3 and plan["left"]["neighbours"] == 0
    assert {"kind": "neighbour", "object": "192.0.2.99 lladdr 02:00:00:00:00:99 permanent", "family": "inet",
            "protocol": 0, "protocolName": "unspec", "kept": True} in plan["items"]


def test_a_reset_killed_with_the_link_down_is_finished_by_the_next(network):
    before = configuration(network)
    process = started(network, "reset", "vk0")
    journals = catch_half_way(network, process)
    process.send_signal(signal.SIGKILL)
    process.wait()
    assert configuration(network) != before
    assert network.sh("stat -c %a /run/velkor").strip() == "700"
    assert network.sh(f"stat -c %a /run/velkor/{journals[0]}").strip() == "600"

    shown = network.velkorctl("show", "vk0")
    assert "Interrupted restart" in shown.stdout and f"/run/velkor/{journals[0]}" in shown.stdout, shown.stdout
    pending = json.loads(network.velkorctl("-j", "show", "vk0").stdout)["adapter"]["interruptedRestart"]
    assert pending["journal"] == f"/run/velkor/{journals[0]}" and pending["nexthops"] == 1
    dry = network.velkorctl("reset", "vk0", "--dry-run")
    assert "first finish the restart of vk0 cut short earlier" in dry.stdout, dry.stdout

    again = network.velkorctl("reset", "vk0")
    assert again.returncode == 0, again.stderr
    assert again.stdout.startswith("Finished the restart of vk0 cut short earlier: it is up, and "), again.stdout
    private_network.settle(network.sh)
    assert configuration(network) == before
    assert network.sh("ls /run/velkor").split() == []
    assert "Interrupted restart" not in network.velkorctl("show", "vk0").stdout


@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGINT, signal.SIGHUP])
def test_a_signal_during_the_restart_waits_until_everything_is_back(network, sig):
    before = configuration(network)
    process = started(network, "reset", "vk0")
    catch_half_way(network, process)
    process.send_signal(sig)
    process.wait()
    # Let through once the restore is done: the process ends by it.
    assert process.returncode == -sig
    private_network.settle(network.sh)
    assert configuration(network) == before
    assert network.sh("ls /run/velkor").split() == [], "a restart that finished leaves no journal"


def test_a_restart_refused_before_the_link_went_down_says_so_in_its_dry_run_and_by_the_interface_name(network):
    # A journal the restart cannot read stops it before anything is touched:
    # the link stays up, and the words must not send the administrator to
    # bring it up, nor name it by an index.
    before = configuration(network)
    plan = json.loads(network.velkorctl("-j", "reset", "vk0", "--dry-run").stdout)["adapters"][0]["plan"]
    network.sh(f"mkdir -p -m 0700 /run/velkor && echo torn > {plan['journal']} && chmod 600 {plan['journal']}")
    # The dry run answers as the restart would.
    dry = network.velkorctl("reset", "vk0", "--dry-run")
    assert dry.returncode == 7 and "not a whole restart journal" in dry.stderr, (dry.stdout, dry.stderr)
    assert "Dry run: nothing was changed." in dry.stderr and "left down" not in dry.stderr, dry.stderr
    shown = network.velkorctl("show", "vk0").stdout
    assert "velkorctl reset would refuse to restart it: " in shown and "not a whole restart journal" in shown, shown
    out = network.velkorctl("reset", "vk0")
    assert out.returncode == 7, out.stderr
    first = out.stderr.splitlines()[0]
    assert first.startswith("velkorctl: cannot restart vk0: ") and "not a whole restart journal" in first, first
    assert "left down" not in out.stderr and "ip link set" not in out.stderr, out.stderr
    assert "vk0 is up" in out.stderr, out.stderr
    assert configuration(network) == before
