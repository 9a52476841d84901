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
               "ip link del mv0 2>/dev/null; ip link del br0 2>/dev/null; true")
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
    assert complete(ports, "velkorctl set enp3s0 ") == ["jumbo", "mtu", "rx", "tx"]
    assert complete(ports, "velkorctl set enp3s0 mtu 9000 ") == ["rx", "tx"]
    assert complete(ports, "velkorctl set enp3s0 jumbo ") == ["off", "on"]
    assert complete(ports, "velkorctl show enp3s0 ") == []
    assert complete(ports, "velkorctl list enp3s0 enp5") == ["enp5s0f0", "enp5s0f1"]
    assert complete(ports, "velkorctl list --driver ") == sorted({json.loads(ok(ports, "-j", "show", p))["adapter"]
                                                                  ["driver"] for p in PORTS} - {""})
