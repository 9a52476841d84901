"""velkorctl on the live Linux machine, in a network and mount namespace of
the test's own with veth pairs presented as PCI adapters (private_network.py):
Linux words and forms, the MTU, selection by driver, bus and vendor, the
kernel's reason, and a dry run that answers what the change would. Nothing
here touches an interface of the machine's own namespace.

Skipped with a message where the namespace cannot be had.
"""

import json
import os
import subprocess

import pytest

import private_network
from velkorctl_env import environment

VELKORCTL = os.environ.get("VELKORCTL", "velkorctl")


@pytest.fixture
def network():
    try:
        network = private_network.PrivateNetwork(["vk0", "vk1"])
    except private_network.Unavailable as e:
        pytest.skip(str(e))
    yield network
    network.close()


def tells_facts(network):
    listed = network.velkorctl("-j", "list")
    assert listed.returncode == 0, listed.stderr
    return all("mtu" in adapter for adapter in json.loads(listed.stdout)["adapters"])


@pytest.fixture
def facts(network):
    """The network, with velkorctl telling the kernel's facts of each interface."""
    assert tells_facts(network), "the library tells no Linux facts of the live machine's adapters"
    return network


def ok(network, *args, **kwargs):
    result = network.velkorctl(*args, **kwargs)
    assert result.returncode == 0, result.stderr
    return result.stdout


def listed(network):
    return {a["netCfgInstanceId"]: a for a in json.loads(ok(network, "-j", "list"))["adapters"]}


def driver(network, name):
    """The driver of the PCI device the interface is presented on, as sysfs
    names it; "" for none."""
    return network.sh(f"d=/sys/class/net/{name}/device/driver; if [ -e $d ]; then basename $(readlink -f $d); fi").strip()


# ------------------------------------------------------ Linux words and forms

def test_the_table_speaks_linux(network):
    network.sh("ip link set vk0 up && ip link set vk1 mtu 1400")
    # NAME MAC SPEED STATE MTU RX TX
    rows = {line.split()[0]: line.split() for line in ok(network, "list", "--brief").splitlines()}
    assert sorted(rows) == ["vk0", "vk1"]
    # The MAC as ip prints it; the state as ip says it; the MTU, not the
    # MTU + 14 of the record.
    assert rows["vk0"][1] == network.link("vk0")["address"]
    assert (rows["vk0"][3], rows["vk0"][4]) == ("up", "1500")
    assert (rows["vk1"][3], rows["vk1"][4]) == ("down", "1400")
    assert rows["vk0"][5:] == ["-", "-"]  # a veth has no ring sizes
    table = ok(network, "list")
    assert network.link("vk1")["address"] in table and "1414" not in table


@pytest.mark.parametrize("locale, arrow", [("C.UTF-8", "\u2192"), ("C", "->")])
def test_jumbo_off_says_it_raises_the_mtu(network, locale, arrow):
    network.sh("ip link set vk0 mtu 1400")
    dry = ok(network, "set", "vk0", "jumbo", "off", "--dry-run", locale=locale)
    assert f"MTU 1400 {arrow} 1500" in dry and network.link("vk0")["mtu"] == 1400
    done = ok(network, "set", "vk0", "jumbo", "off", locale=locale)
    assert f"Set jumbo packets of vk0 to off: MTU 1400 {arrow} 1500." in done
    assert network.link("vk0")["mtu"] == 1500
    # The kernel applied it: no advice to restart the adapter.
    assert "The kernel applied the change at once" in done and "velkorctl reset" not in done


def test_props_says_what_linux_has_instead(network):
    result = network.velkorctl("props", "vk0")
    assert result.returncode == 8
    assert "Linux has no device property sheet" in result.stderr
    assert "ip -d link show dev vk0" in result.stderr and "ethtool -g vk0" in result.stderr
    assert "Device Manager" not in result.stderr


def test_a_refused_change_speaks_of_the_kernel_never_of_an_administrator(network):
    result = network.velkorctl("set", "vk0", "jumbo", "on", privileged=False)
    assert result.returncode == 6, result.stderr
    first = result.stderr.splitlines()[0]
    assert first.startswith("velkorctl: cannot set jumbo packets of vk0: the kernel refused to change the "
                            "interface's MTU")
    for word in ("administrator", "elevated", "driver key"):
        assert word not in result.stderr
    assert network.link("vk0")["mtu"] == 1500


def test_codes_speak_linux_on_the_live_machine():
    env = environment(machine=None, extra={"LC_ALL": "C.UTF-8"})
    live = subprocess.run([VELKORCTL, "codes"], capture_output=True, text=True, env=env, timeout=60).stdout
    demo = subprocess.run([VELKORCTL, "--demo", "codes"], capture_output=True, text=True, env=env, timeout=60).stdout
    assert "the kernel refused to change the interface's receive ring size" in live
    assert "driver key" not in live and "Velkor.dll" not in live
    assert "writing the receive-buffers setting to the adapter's driver key failed" in demo


# --------------------------------------------------------- the kernel's facts

def test_json_and_show_carry_the_interface_facts(facts):
    adapter = listed(facts)["vk0"]
    pci = facts.adapters["vk0"]
    assert (adapter["bus"], adapter["busAddress"]) == ("pci", pci)
    assert adapter["driver"] == driver(facts, "vk0")
    assert (adapter["mtu"], adapter["minMtu"], adapter["maxMtu"]) == (1500, 68, 65535)
    assert adapter["mac"] == facts.link("vk0")["address"]
    shown = ok(facts, "show", "vk0")
    assert "MTU               1500; allowed 68 to 65535" in shown and f"pci {pci}" in shown


def test_options_select_by_driver_bus_and_vendor_and_combine(facts):
    adapters = listed(facts)
    for name, adapter in adapters.items():
        by_bus = json.loads(ok(facts, "-j", "list", "--bus", adapter["busAddress"]))["adapters"]
        assert [a["netCfgInstanceId"] for a in by_bus] == [name]
        short = adapter["busAddress"].split(":", 1)[1]   # without the PCI domain, as lspci prints it
        assert [a["netCfgInstanceId"] for a in json.loads(ok(facts, "-j", "list", "--bus", short))["adapters"]] == [name]
        by_vendor = json.loads(ok(facts, "-j", "list", "--vendor", adapter["vendorId"], "--bus", adapter["busAddress"]))
        assert [a["netCfgInstanceId"] for a in by_vendor["adapters"]] == [name]
    with_driver = [n for n, a in adapters.items() if a["driver"]]
    if with_driver:
        driver = adapters[with_driver[0]]["driver"]
        chosen = json.loads(ok(facts, "-j", "list", "--driver", driver))["adapters"]
        assert {a["netCfgInstanceId"] for a in chosen} == {n for n, a in adapters.items() if a["driver"] == driver}
    nothing = facts.velkorctl("list", "--bus", "0000:ff:1f.7")
    assert nothing.returncode == 3 and "no adapter matches --bus 0000:ff:1f.7" in nothing.stderr


def test_set_by_an_option_changes_every_adapter_it_names_and_only_those(facts):
    bus = listed(facts)["vk1"]["busAddress"]
    out = json.loads(ok(facts, "-j", "set", "--bus", bus, "mtu", "9000"))
    assert [(a["name"], a["properties"][0]["before"], a["properties"][0]["after"]) for a in out["adapters"]] == [
        ("vk1", 1500, 9000)]
    assert (facts.link("vk1")["mtu"], facts.link("vk0")["mtu"]) == (9000, 1500)
    ok(facts, "set", "vk*", "mtu", "4000")
    assert (facts.link("vk0")["mtu"], facts.link("vk1")["mtu"]) == (4000, 4000)


def test_the_mtu_is_checked_against_the_kernels_bounds_and_not_written_twice(facts):
    refused = facts.velkorctl("set", "vk0", "mtu", "70000")
    assert refused.returncode == 4
    assert "Allowed MTU for vk0: 68 to 65535; you asked for 70000." in refused.stderr
    first = json.loads(ok(facts, "-j", "set", "vk0", "mtu", "9000"))
    assert first["changed"] is True and facts.link("vk0")["mtu"] == 9000
    # Already in place: nothing written, so no privilege needed either.
    again = json.loads(ok(facts, "-j", "set", "vk0", "mtu", "9000", privileged=False))
    assert again["changed"] is False and again["adapters"][0]["properties"][0]["changed"] is False


# A restart the kernel refuses changes nothing, as a refused change does, and
# fails with the same exit status; it does not say the link may be left down.
@pytest.mark.parametrize("args, name, code", [
    (["set", "vk0", "mtu", "9000"], "NIC_ERR_SET_JUMBO", -3),
    (["set", "vk0", "jumbo", "on"], "NIC_ERR_SET_JUMBO", -3),
    (["reset", "vk0"], "NIC_ERR_RESTART", -10),
])
def test_without_cap_net_admin_the_dry_run_answers_as_the_change(facts, args, name, code):
    dry = facts.velkorctl(*args, "--dry-run", privileged=False)
    real = facts.velkorctl(*args, privileged=False)
    assert dry.returncode == real.returncode == 6, dry.stdout + dry.stderr
    for result in (dry, real):
        first = result.stderr.splitlines()[0]
        assert first.endswith(f"needs root or CAP_NET_ADMIN [{name}, {code}]"), first
        assert "CAP_NET_ADMIN" in "\n".join(result.stderr.splitlines()[1:])
        assert "left down" not in result.stderr
    assert "would" not in dry.stdout
    if args[0] == "reset":
        assert "Nothing was changed on it." in real.stderr, real.stderr
    assert facts.link("vk0")["mtu"] == 1500


def test_a_refused_change_carries_the_kernels_reason_in_json(facts):
    out = facts.velkorctl("-j", "set", "vk0", "mtu", "9000", privileged=False)
    assert out.returncode == 6
    status = json.loads(out.stdout)["adapters"][0]["properties"][0]["status"]
    assert (status["name"], status["errno"], status["reason"]) == ("NIC_ERR_SET_JUMBO", 1, "needs root or CAP_NET_ADMIN")


def test_reset_dry_run_says_what_the_bounce_takes_and_puts_back(facts):
    facts.sh("ip link set vk0 up && ip addr add 10.91.0.1/24 dev vk0 && "
             "ip route add 10.92.0.0/16 via 10.91.0.2 dev vk0 proto static")
    out = ok(facts, "reset", "vk0", "--dry-run")
    assert "take vk0 down and up" in out and "put back 1 address and 1 route." in out
    assert "10.91.0.1/24" in facts.sh("ip -4 addr show dev vk0") and "UP" in facts.link("vk0")["flags"]


def test_interfaces_of_another_namespace_are_named_once(facts):
    # unshare -n without remounting /sys: /sys shows the machine's own
    # interfaces, and none of them is in the new namespace. Read only.
    own = [name for name in os.listdir("/sys/class/net") if os.path.exists(f"/sys/class/net/{name}/device")]
    if not own:
        pytest.skip("this machine has no interface on a bus for /sys to show")
    result = subprocess.run(["unshare", "--net", VELKORCTL, "-j", "list"], capture_output=True, text=True, timeout=60,
                            env=environment(machine=None, extra={"LC_ALL": "C.UTF-8"}))
    if result.returncode != 0 and result.stderr.startswith("unshare"):
        pytest.skip(f"cannot make a network namespace: {result.stderr.strip()}")
    adapters = json.loads(result.stdout)["adapters"]
    warnings = [line for line in result.stderr.splitlines() if "another network namespace" in line]
    assert adapters == [] and len(warnings) == 1, result.stderr
    assert warnings[0].startswith("velkorctl: warning: ") and "ip netns exec" in warnings[0]


# ------------------------------------------------------- every property

def features(network, name):
    """ethtool -k as the kernel answers it, read apart from velkorctl."""
    got = json.loads(ok(network, "-j", "get", name, *FEATURES))["values"]
    return {v["properties"][0]["name"]: v["properties"][0]["current"] for v in got}


FEATURES = ["rx-gro", "tx-tcp-segmentation", "tx-tcp6-segmentation", "tx-checksum-ip-generic"]


def test_show_lists_every_property_by_group_with_its_link_key(facts):
    shown = ok(facts, "show", "vk0")
    table = shown.split("  Property ", 1)[1]
    groups = [line.strip() for line in table.splitlines() if line.startswith("  ") and not line.startswith("    ")]
    assert groups == ["link", "channels", "link-modes", "features"], "a veth has no rings, coalescing or pause"
    rows = {line.split()[0]: line.split() for line in table.splitlines() if line.startswith("    ")}
    assert rows["rx-channels"] == ["rx-channels", "1", "0", "to", "15", "RxChannels"]
    assert rows["rx-gro"][:2] == ["rx-gro", "off"] and rows["rx-gro"][-1] == "GenericReceiveOffload"
    assert rows["tx-checksum-ipv4"][2] == "fixed"
    # wake-on-LAN is read only with CAP_NET_ADMIN; without it the rest is there.
    unprivileged = json.loads(ok(facts, "-j", "show", "vk0", privileged=False))["adapter"]["properties"]
    assert "rx-gro" in {p["name"] for p in unprivileged}


def test_set_takes_ethtools_aliases_and_says_what_the_kernel_made_of_it(facts):
    out = ok(facts, "set", "vk0", "gro", "on", "tso", "off")
    assert "Set rx-gro of vk0 from off to on." in out
    assert "Set tcp-segmentation-offload of vk0 from on to off." in out
    assert features(facts, "vk0") == {"rx-gro": "on", "tx-tcp-segmentation": "off", "tx-tcp6-segmentation": "off",
                                      "tx-checksum-ip-generic": "on"}
    assert ok(facts, "get", "vk0", "tso", "gro").splitlines() == ["off", "on"]
    # Checksumming off takes segmentation offloads with it, which the kernel
    # says of no feature asked for: velkorctl reads them back.
    ok(facts, "set", "vk0", "tso", "on")
    document = json.loads(ok(facts, "-j", "set", "vk0", "tx-checksumming", "off"))
    adapter = document["adapters"][0]
    assert adapter["properties"][0]["after"] == "off" and "tx-checksum-ip-generic" in adapter["properties"][0]["names"]
    along = {a["property"]: (a["before"], a["after"]) for a in adapter["alsoChanged"]}
    assert along["tx-tcp-segmentation"] == ("on", "off"), along


def test_a_feature_kept_off_by_another_fails_with_what_the_kernel_made_of_it(facts):
    ok(facts, "set", "vk0", "tx-checksumming", "off")
    result = facts.velkorctl("-j", "set", "vk0", "tx-tcp-segmentation", "on")
    assert result.returncode == 6, result.stderr
    change = json.loads(result.stdout)["adapters"][0]["properties"][0]
    assert (change["before"], change["after"], change["changed"]) == ("off", "off", False)
    assert (change["status"]["name"], change["status"]["errno"]) == ("NIC_ERR_SET_PROPERTY", 0)
    assert "left tx-tcp-segmentation of vk0 otherwise than asked" in result.stderr


@pytest.mark.parametrize("changes, code, words", [
    (["rx-channels", "16"], 4, "Allowed rx-channels for vk0: 0 to 15; you asked for 16."),
    (["rx-mini", "64"], 5, "vk0 has no property rx-mini"),  # a veth has no rings
    (["rx-usecs", "50"], 5, "vk0 has no property rx-usecs"),
    (["autoneg", "on"], 5, "autoneg of vk0"),  # the veth reports it, fixed
    (["mtu", "default"], 4, "Linux keeps no default for mtu"),
    (["gro", "maybe"], 4, "on or off; you asked for maybe"),
])
def test_a_change_the_interface_cannot_take_is_refused_and_nothing_is_changed(facts, changes, code, words):
    result = facts.velkorctl("set", "vk0", "tx-channels", "2", *changes)
    assert result.returncode == code, result.stderr
    assert words in result.stderr and "Nothing was changed." in result.stderr
    assert ok(facts, "get", "vk0", "tx-channels") == "1\n"


def test_channels_change_and_read_back(facts):
    document = json.loads(ok(facts, "-j", "set", "vk1", "rx-channels", "2", "tx-channels", "3"))
    assert [(c["before"], c["after"]) for c in document["adapters"][0]["properties"]] == [(1, 2), (1, 3)]
    assert ok(facts, "get", "vk1", "rx-channels", "tx-channels") == "2\n3\n"


def test_without_cap_net_admin_a_property_change_is_refused_as_the_dry_run_says(facts):
    dry = facts.velkorctl("set", "vk0", "gro", "on", "--dry-run", privileged=False)
    real = facts.velkorctl("set", "vk0", "gro", "on", privileged=False)
    assert dry.returncode == real.returncode == 6, dry.stderr + real.stderr
    for result in (dry, real):
        assert "needs root or CAP_NET_ADMIN [NIC_ERR_SET_PROPERTY, -14]" in result.stderr.splitlines()[0]
    assert features(facts, "vk0")["rx-gro"] == "off"


# ------------------------------------------------ the JSON of the live machine

SCHEMA_FILE = os.environ.get("VELKORCTL_SCHEMA",
                             os.path.join(os.path.dirname(__file__), "..", "..", "..", "docs", "velkorctl.schema.json"))


@pytest.mark.parametrize("kind, args", [
    ("list", ["list"]),
    ("show", ["show", "vk0"]),
    ("result", ["set", "vk*", "mtu", "9000", "--persist"]),
    ("result", ["set", "vk0", "jumbo", "off", "--dry-run", "--persist"]),
    ("result", ["reset", "vk1", "--dry-run"]),
    ("persist", ["persist", "--all", "--dry-run"]),
    ("persist", ["persist", "vk0", "mtu", "gro", "rx-channels", "--dry-run"]),
    ("get", ["get", "vk0", "mtu", "tso", "rx-channels"]),
    ("result", ["set", "vk*", "gro", "on", "tx-checksumming", "off", "--persist"]),
    ("persist", ["persist", "vk0", "--print"]),
    ("unpersist", ["unpersist", "vk1"]),
])
def test_the_live_machines_json_validates_against_the_schema(facts, tmp_path, kind, args):
    import jsonschema
    with open(SCHEMA_FILE) as file:
        schema = json.load(file)
    # .link files under a root of the test's own, never the machine's.
    result = facts.velkorctl("-j", *args, env={"VELKOR_SYSTEM_ROOT": str(tmp_path)})
    assert result.returncode == 0, result.stderr
    document = json.loads(result.stdout)
    jsonschema.Draft202012Validator({**schema, "anyOf": [{"$ref": f"#/$defs/{kind}"}]}).validate(document)
    adapters = document.get("adapters") or [document["adapter"]]
    if kind == "show":
        assert "lasting" in adapters[0] and "mtu" in adapters[0]
    if args[-1] == "--persist" and "--dry-run" not in args:
        assert [a["lasting"]["written"] for a in adapters] == [True, True]
        assert sorted(os.listdir(tmp_path / "etc" / "systemd" / "network")) == sorted(
            os.path.basename(a["lasting"]["file"]) for a in adapters)
