"""velkorctl as a Linux administrator meets it: five ports named as a
machine's would be (enp3s0, enp4s0, enp5s0f0, enp5s0f1, eno1), veths shown
as PCI adapters of identical make and model in a network and mount
namespace of the test's own (private_network.py), and a virtual interface
beside them. Each test is a behaviour an administrator relies on: adapters
named by their interface names, patterns on names alone, Linux's columns and
states, the interfaces left out said so, the devices whose MTU follows told,
and a completion that knows where it is.

Skipped with a message where the namespace cannot be had.
"""

import json
import os
import shlex

import pytest

import private_network

COMPLETION = os.environ.get("VELKORCTL_COMPLETION", "")
PORTS = ["enp3s0", "enp4s0", "enp5s0f0", "enp5s0f1", "eno1"]
VIRTUAL = "h1virt0"


@pytest.fixture(scope="module")
def machine():
    try:
        network = private_network.PrivateNetwork(PORTS)
    except private_network.Unavailable as e:
        pytest.skip(str(e))
    # A virtual interface, in /sys/class/net as sysfs shows one: a link to
    # its folder among the virtual devices, and no device link.
    network.sh(f"ip link add {VIRTUAL} type veth peer name {VIRTUAL}-p && "
               f"ln -s /sys/devices/virtual/net/{VIRTUAL} /sys/class/net/{VIRTUAL}")
    yield network
    network.close()


@pytest.fixture
def ports(machine):
    """The ports as each test finds them: down, MTU 1500, nothing on them."""
    machine.sh("for p in " + " ".join(PORTS) + "; do ip link set $p down mtu 1500; ip link set $p-p up; done; "
               "for d in mv0 br0 br1; do ip link del $d 2>/dev/null; done; true")
    return machine


def ok(machine, *args, **kwargs):
    result = machine.velkorctl(*args, **kwargs)
    assert result.returncode == 0, result.stderr
    return result.stdout


def listed(machine, *args):
    return [a["name"] for a in json.loads(ok(machine, "-j", "list", *args))["adapters"]]


def description(machine, name):
    return json.loads(ok(machine, "-j", "show", name))["adapter"]["description"]


# ------------------------------------------------------------------- patterns

def test_a_pattern_matches_names_and_never_descriptions(ports):
    assert listed(ports) == PORTS
    # "Virtio 1.0" is in every description: a name pattern is no description's.
    assert listed(ports, "*1*") == ["enp5s0f1", "eno1"]
    assert listed(ports, "enp5s0f?") == ["enp5s0f0", "enp5s0f1"]
    assert listed(ports, "--description", "*Virtio 1.0*") == PORTS
    # A whole description still names its adapter.
    assert listed(ports, description(ports, "enp4s0")) == ["enp4s0"]


def test_a_pattern_of_descriptions_changes_nothing_and_gives_the_description_form(ports):
    vendor = description(ports, "enp3s0").split(" Virtio")[0]  # every port's maker
    result = ports.velkorctl("set", vendor + "*", "mtu", "9000")
    assert result.returncode == 3 and result.stdout == ""
    assert f"no adapter's name matches \"{vendor}*\"; 5 adapters' descriptions match it" in result.stderr
    assert f"velkorctl set --description '{vendor}*' mtu 9000" in result.stderr
    assert [ports.link(p)["mtu"] for p in PORTS] == [1500] * 5
    dry = ok(ports, "set", "--description", vendor + "*", "mtu", "9000", "--dry-run")
    assert dry.count("Dry run: would set") == 5


def test_list_takes_several_adapters(ports):
    assert listed(ports, "eno1", "enp3s0") == ["enp3s0", "eno1"]
    assert listed(ports, "enp5s0f*", "enp5s0f1") == ["enp5s0f0", "enp5s0f1"]
    brief = ok(ports, "list", "enp4s0", "eno1", "--brief").splitlines()
    assert [line.split()[0] for line in brief] == ["enp4s0", "eno1"]


# ------------------------------------------------------- what is left out

@pytest.mark.parametrize("command", [["list"], ["show"], ["set", "mtu", "9000"]])
def test_a_virtual_interface_is_said_to_be_left_out_and_why(ports, command):
    result = ports.velkorctl(command[0], VIRTUAL, *command[1:])
    assert result.returncode == 3 and result.stdout == ""
    first = result.stderr.splitlines()[0]
    assert first == f"velkorctl: {VIRTUAL} is a virtual interface (veth), which velkorctl leaves out: it has no " \
                    "device on the PCI or USB bus"
    assert f"ip -d link show dev {VIRTUAL}" in result.stderr
    assert ports.link(VIRTUAL)["mtu"] == 1500
    # A pattern that names only it says so too, among what there is.
    pattern = ports.velkorctl(command[0], "h1*", *command[1:])
    assert pattern.returncode == 3 and f"{VIRTUAL} is a virtual interface (veth)" in pattern.stderr


# ------------------------------------------------------------ Linux columns

def test_the_table_is_linuxs_name_mac_speed_state_mtu_and_rings(ports):
    # Up with a carrier, up without one (its peer down), and down.
    ports.sh("ip link set enp3s0 up && ip link set enp4s0-p down && ip link set enp4s0 up mtu 9000")
    header, *rows = ok(ports, "list").splitlines()
    assert header.split() == ["NAME", "MAC", "SPEED", "STATE", "MTU", "RX", "TX"]
    brief = {line.split()[0]: line.split() for line in ok(ports, "list", "--brief").splitlines()}
    assert [row.split()[0] for row in rows] == list(brief) == PORTS
    assert brief["enp3s0"][1] == ports.link("enp3s0")["address"]
    assert [brief[p][3:5] for p in ("enp3s0", "enp4s0", "eno1")] == [["up", "1500"], ["no-carrier", "9000"],
                                                                     ["down", "1500"]]
    assert brief["eno1"][5:] == ["-", "-"]  # a veth has no ring sizes


def test_columns_are_chosen_by_name_and_properties_are_columns(ports):
    ports.sh("ethtool -K enp4s0 gro on && ethtool -K enp3s0 gro off")
    lines = ok(ports, "list", "-o", "name,mtu,gro", "enp3s0", "enp4s0", "--brief").splitlines()
    assert [line.split() for line in lines] == [["enp3s0", "1500", "off"], ["enp4s0", "1500", "on"]]
    header = ok(ports, "list", "-o", "name,driver,gro", "eno1").splitlines()[0]
    assert header.split() == ["NAME", "DRIVER", "GRO"]
    for wrong in ("name,nonesuch", "name,name", "name,,mtu"):
        refused = ports.velkorctl("list", "-o", wrong)
        assert refused.returncode == 2, refused.stderr
    assert "gro" in ok(ports, "list", "-o", "help") and "permanent-mac" in ok(ports, "list", "-o", "help")


def test_json_names_each_adapter_as_the_interface(ports):
    adapters = json.loads(ok(ports, "-j", "list"))["adapters"]
    assert [(a["name"], a["netCfgInstanceId"]) for a in adapters] == [(p, p) for p in PORTS]
    assert all(a["mac"] == ports.link(a["name"])["address"] for a in adapters)


# ------------------------------------------------------- names in messages

def test_each_message_names_its_adapter_by_its_interface_name(ports):
    out = ok(ports, "set", "enp*", "mtu", "9000").splitlines()
    assert out[:4] == [f"Set MTU of {p} from 1500 to 9000." for p in PORTS[:4]]
    assert [ports.link(p)["mtu"] for p in PORTS] == [9000] * 4 + [1500]
    refused = ports.velkorctl("set", "eno1", "mtu", "70000")
    assert refused.returncode == 4
    assert refused.stderr.splitlines()[:2] == [
        "velkorctl: cannot set MTU of eno1: the value is outside what the interface allows [NIC_ERR_PARAM, -2]",
        "  Allowed MTU for eno1: 68 to 65535; you asked for 70000."]
    several = ok(ports, "reset", "--description", "*Virtio*", "--dry-run").splitlines()
    assert [line.split(":")[1] for line in several] == [f" would restart {p}" for p in PORTS]


def test_show_gives_linuxs_facts_first_and_windows_forms_under_v_and_in_json(ports):
    title, *rows = ok(ports, "show", "enp4s0").splitlines()
    assert title == "enp4s0: " + description(ports, "enp4s0")
    labels = [row[2:20].strip() for row in rows]
    assert labels[:8] == ["Index", "MAC address", "Permanent MAC", "State", "Link speed", "Driver", "Bus", "MTU"]
    windows = ["Device instance", "Driver key", "Jumbo packet", "Connected", "Enabled"]
    assert not set(windows) & set(labels)
    verbose = [row[2:20].strip() for row in ok(ports, "show", "enp4s0", "-v").splitlines()[1:]]
    assert set(windows) <= set(verbose) and verbose[:8] == labels[:8]
    shown = json.loads(ok(ports, "-j", "show", "enp4s0"))["adapter"]
    assert {"deviceInstanceId", "driverKey", "jumboPacket", "connected", "enabled"} <= set(shown)


# ------------------------------------------------------------ side effects

def test_a_new_mtu_tells_which_stacked_devices_the_kernel_changes_with_it(ports):
    # A macvlan on enp5s0f0; enp4s0 and enp3s0 ports of a bridge that follows
    # them, eno1 a port of one whose MTU was set by hand.
    ports.sh("ip link set enp5s0f0 mtu 9000 && ip link add link enp5s0f0 name mv0 mtu 9000 type macvlan && "
             "ip link set enp4s0 mtu 9000 && ip link set enp3s0 mtu 9000 && ip link add br0 type bridge && "
             "ip link set enp4s0 master br0 && ip link set enp3s0 master br0 && "
             "ip link set eno1 mtu 9000 && ip link add br1 type bridge && ip link set eno1 master br1 && "
             "ip link set br1 mtu 4000")
    dry = ok(ports, "set", "enp5s0f0", "mtu", "1400", "--dry-run")
    assert dry.startswith("Dry run: would set MTU of enp5s0f0 from 9000 to 1400; with it the kernel would change the "
                          "MTU of mv0 (macvlan on enp5s0f0) from 9000 to 1400.")
    assert ports.link("mv0")["mtu"] == 9000
    done = json.loads(ok(ports, "-j", "set", "enp5s0f0", "mtu", "1400"))["adapters"][0]["properties"][0]["followers"]
    assert done == [{"name": "mv0", "kind": "macvlan", "ifindex": ports.link("mv0")["ifindex"], "follows": "capped",
                     "before": 9000, "after": 1400}]
    assert ports.link("mv0")["mtu"] == 1400
    # Up again, the macvlan stays; the bridge follows its smallest port.
    assert "with it" not in ok(ports, "set", "enp5s0f0", "mtu", "9000") and ports.link("mv0")["mtu"] == 1400
    out = ok(ports, "set", "enp4s0", "mtu", "1400")
    assert out.startswith("Set MTU of enp4s0 from 9000 to 1400; with it the kernel changed the MTU of br0 (bridge of "
                          "enp4s0) from 9000 to 1400.")
    assert ports.link("br0")["mtu"] == 1400
    out = ok(ports, "set", "eno1", "mtu", "1400")
    assert out.startswith("Set MTU of eno1 from 9000 to 1400; br1 (bridge) kept its MTU 4000, as it was set by hand.")
    assert ports.link("br1")["mtu"] == 4000


# ------------------------------------------------------------- completion

def complete(machine, line):
    """What the completion offers for the last word of line, run inside."""
    words = line.split(" ")
    script = (f"source {COMPLETION}\n"
              f"COMP_WORDS=({' '.join(repr(w) for w in [machine.program] + words[1:])})\n"
              f"COMP_CWORD={len(words) - 1}\n_velkorctl\nprintf '%s\\n' \"${{COMPREPLY[@]}}\"\n")
    out = machine.sh("export LC_ALL=C.UTF-8 XDG_STATE_HOME=/dev/null/no-state; unset VELKOR_MACHINE\n"
                     f"bash -c {shlex.quote(script)}")
    return sorted(w for w in out.splitlines() if w)


@pytest.mark.skipif(not COMPLETION, reason="VELKORCTL_COMPLETION names the completion script")
def test_completion_offers_the_adapter_once_then_properties_then_values(ports):
    adapters = complete(ports, "velkorctl show ")
    assert set(PORTS) <= set(adapters) and VIRTUAL not in adapters
    # Once the adapter is given, properties and nothing else; mtu is Linux's.
    offered = complete(ports, "velkorctl set enp3s0 ")
    assert {"jumbo", "mtu", "rx-channels", "rx-gro"} <= set(offered) and len(set(offered)) == len(offered)
    assert not {"rx", "tx"} & set(offered)  # a veth has no ring sizes
    assert not {"jumbo", "mtu"} & set(complete(ports, "velkorctl set enp3s0 mtu 9000 "))
    assert complete(ports, "velkorctl set enp3s0 rx-gro ") == ["off", "on"]
    assert complete(ports, "velkorctl set enp3s0 jumbo ") == ["off", "on"]
    assert complete(ports, "velkorctl show enp3s0 ") == []
    assert complete(ports, "velkorctl list enp3s0 enp5") == ["enp5s0f0", "enp5s0f1"]
    assert complete(ports, "velkorctl list --driver ") == sorted({json.loads(ok(ports, "-j", "show", p))["adapter"]
                                                                  ["driver"] for p in PORTS} - {""})
