"""Settings that last: velkorctl persist, unpersist and set --persist.

On the demo machine and machine files there is nothing to last past, and
nothing is written. On the live machine the whole job runs in a network and
mount namespace of the test's own: two veths presented to velkorctl as PCI
adapters (a sysfs view of its own), /etc/systemd/network and /run folders of
the test's own, and a boot as far as .link files go: udevadm test-builtin
net_setup_link, with the ID_PATH that path_id would give each adapter in the
udev database. Nothing of the machine's own namespace is touched.
"""

import glob
import json
import os
import re
import shutil
import subprocess
import uuid

import pytest

from velkorctl_env import environment
from private_network import present_as_pci

VELKORCTL = os.path.abspath(os.environ.get("VELKORCTL", "velkorctl"))
# velkorctl with the library's Linux additions answered in their place, for
# where the library has none yet (fake_linux_facts.cpp).
MAN = os.environ.get("VELKORCTL_MAN", "")


def run(*args, env=None):
    return subprocess.run([VELKORCTL, *args], capture_output=True, text=True, env=environment(extra=env), timeout=60)


@pytest.mark.parametrize("args", [
    ["persist", "0"], ["persist", "0", "--print"], ["persist", "--all", "--dry-run"], ["unpersist", "0"],
    ["set", "0", "rx", "512", "--persist"], ["set", "0", "rx", "512", "--persist", "--dry-run"],
])
def test_the_demo_machine_has_no_boot_to_last_past(tmp_path, args):
    env = {"XDG_STATE_HOME": str(tmp_path / "state"), "VELKOR_SYSTEM_ROOT": str(tmp_path / "root")}
    result = run(*args, env=env)
    assert result.returncode == 2, result.stderr
    assert "settings last only for this machine's own adapters" in result.stderr
    assert not (tmp_path / "root").exists()
    shown = json.loads(run("-j", "show", "0", env=env).stdout)["adapter"]
    assert shown["receiveBuffers"]["current"] == 256, "set changed nothing"
    assert "lasting" not in shown


@pytest.mark.skipif(not MAN, reason="VELKORCTL_MAN names the built manual page")
def test_the_manual_page_tells_of_persist_and_unpersist():
    with open(MAN) as page:
        text = page.read()
    for words in ["persist [ADAPTER]", "unpersist [ADAPTER]", "70\\-velkor\\-ID.link", "VELKOR_SYSTEM_ROOT",
                  "\\-\\-persist", "velkorctl persist enp3s0 \\-\\-print"]:
        assert words in text, words


# ------------------------------------------------------------ the live machine

class Machine:
    """A network namespace with two veths, and the folders udev reads."""

    def __init__(self, tmp_path, devices, names=None):
        self.name = f"velkor-persist-{uuid.uuid4().hex[:8]}"
        self.etc = tmp_path / "etc-systemd-network"
        self.run_folder = tmp_path / "run"
        self.etc.mkdir()
        (self.run_folder / "udev" / "data").mkdir(parents=True)
        subprocess.run(["ip", "netns", "add", self.name], check=True)
        self.program = VELKORCTL
        names = names or [f"vk{2 * i}" for i in range(len(devices))]
        # Each veth is shown to velkorctl as a PCI adapter of the machine's
        # (read, never written).
        self.fake = "\n".join(present_as_pci(dict(zip(names, devices)))) + "\n"
        for i, name in enumerate(names):
            self.sh(f"ip link add name {name} type veth peer name vkpeer{i}")

    def close(self):
        subprocess.run(["ip", "netns", "del", self.name], check=False)

    def sh(self, script, fake=False, check=True):
        prelude = (f"set -e\nmount --bind {self.etc} /etc/systemd/network\nmount --bind {self.run_folder} /run\n" +
                   (self.fake if fake else ""))
        env = environment(machine=None, drop=("VELKOR_SYSTEM_ROOT",))
        result = subprocess.run(["ip", "netns", "exec", self.name, "unshare", "-m", "--propagation", "private",
                                 "sh", "-c", prelude + script], capture_output=True, text=True, env=env, timeout=120)
        if check:
            assert result.returncode == 0, f"{script}\n{result.stdout}\n{result.stderr}"
        return result

    def velkorctl(self, *args, check=True, as_nobody=False, stdout=None):
        """velkorctl inside; as_nobody: as the user nobody, without any
        capability; stdout: a file its standard output goes to."""
        user = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"] if as_nobody else []
        quoted = " ".join("'" + a.replace("'", "'\\''") + "'" for a in (*user, self.program, *args))
        return self.sh(f"exec {quoted}" + (f" >{stdout}" if stdout else ""), fake=True, check=check)

    def link(self, name):
        return json.loads(self.sh(f"ip -j link show dev {name}").stdout)[0]

    def boot(self, name, path):
        """What udev does to the adapter when it appears at boot: the MTU
        the kernel gives a new link, path_id's ID_PATH, then net_setup_link."""
        ifindex = self.link(name)["ifindex"]
        (self.run_folder / "udev" / "data" / f"n{ifindex}").write_text(f"E:ID_PATH={path}\n")
        self.sh(f"ip link set dev {name} mtu 1500")
        return self.sh(f"udevadm test-builtin net_setup_link /sys/class/net/{name} 2>&1").stdout


def two_pci_devices():
    if os.geteuid() != 0:
        pytest.skip("a network namespace of the test's own needs root")
    for tool in ("ip", "unshare", "udevadm"):
        if shutil.which(tool) is None:
            pytest.skip(f"{tool} is missing (scripts/setup.sh installs iproute2, util-linux and udev)")
    if not os.path.isdir("/etc/systemd/network"):
        pytest.skip("there is no /etc/systemd/network to mount a folder of the test's own over")
    devices = sorted(glob.glob("/sys/bus/pci/devices/*"))[:2]
    if len(devices) < 2:
        pytest.skip("two PCI devices are needed for the two veths to stand in for")
    probe = subprocess.run(["ip", "netns", "add", "velkor-persist-probe"], capture_output=True, text=True)
    if probe.returncode != 0:
        pytest.skip(f"cannot make a network namespace: {probe.stderr.strip()}")
    subprocess.run(["ip", "netns", "del", "velkor-persist-probe"], check=False)
    return devices


@pytest.fixture
def machine(tmp_path):
    m = Machine(tmp_path, two_pci_devices())
    yield m
    m.close()


def with_facts(machine):
    """persist vk0 --print, by velkorctl with the interfaces' facts."""
    return machine.velkorctl("persist", "vk0", "--print", check=False)


def test_select_set_persist_and_the_value_comes_back_after_a_boot(machine):
    listed = json.loads(machine.velkorctl("-j", "list").stdout)["adapters"]
    assert sorted(a["netCfgInstanceId"] for a in listed) == ["vk0", "vk2"]
    probe = with_facts(machine)
    assert probe.returncode == 0, probe.stderr
    assert os.listdir(machine.etc) == [], "--print writes nothing"

    # Set and make last, one adapter; then make both last at once.
    out = machine.velkorctl("set", "vk0", "jumbo", "on", "--persist").stdout
    assert "Made it last: wrote /etc/systemd/network/70-velkor-" in out
    machine.velkorctl("set", "vk2", "jumbo", "on")
    dry = machine.velkorctl("persist", "*", "mtu", "--dry-run").stdout
    assert "already holds MTUBytes=9000" in dry and "Dry run: would write" in dry and "Nothing was written." in dry
    assert len(os.listdir(machine.etc)) == 1
    machine.velkorctl("persist", "*")
    again = json.loads(machine.velkorctl("-j", "persist", "*").stdout)["adapters"]
    assert [a["changed"] for a in again] == [False, False], "a second run changes nothing"
    paths = {a["name"]: a["match"]["Path"] for a in again}
    files = {a["name"]: os.path.basename(a["file"]) for a in again}
    assert sorted(os.listdir(machine.etc)) == sorted(files.values())
    for a in again:
        assert a["keys"]["MTUBytes"]["after"] == 9000
        assert a["carriedOver"] is None  # carried over when the file was made

    # A boot: udev applies our files, and the MTU comes back.
    for name in ("vk0", "vk2"):
        booted = machine.boot(name, paths[name])
        assert f"Config file /etc/systemd/network/{files[name]} is applied" in booted, booted
        assert machine.link(name)["mtu"] == 9000
    shown = machine.velkorctl("show", "vk0").stdout
    assert "Lasting (.link)   MTUBytes=9000, TransmitQueueLength=1000, " in shown, shown
    assert f"TransmitVLANSTAGHardwareAcceleration=yes from /etc/systemd/network/{files['vk0']} (velkorctl's)" in shown

    # Unpersist removes ours only; the next boot leaves the kernel's MTU.
    out = machine.velkorctl("unpersist", "vk0").stdout
    assert out.startswith(f"Removed /etc/systemd/network/{files['vk0']}, which made MTUBytes=9000, "), out
    assert "GenericReceiveOffload=no" in out and "NamePolicy" not in out and " last for vk0." in out, out
    assert os.listdir(machine.etc) == [files["vk2"]]
    booted = machine.boot("vk0", paths["vk0"])
    assert files["vk0"] not in booted and machine.link("vk0")["mtu"] == 1500


def complaints(booted, name):
    """What udev said it could not do to the adapter."""
    return [line for line in booted.splitlines()
            if line.startswith(f"{name}: ") and ("Could not" in line or "Failed" in line or "ignoring" in line)]


def values(machine, name, *properties):
    got = json.loads(machine.velkorctl("-j", "get", name, *properties).stdout)["values"]
    return [v["value"] for v in got]


def test_features_channels_and_the_mtu_come_back_after_a_boot(machine):
    """Every property a .link key makes last, as udev's own parser reads the
    file velkorctl writes: set --persist of three kinds at once, and persist
    of every property the adapter has."""
    out = machine.velkorctl("set", "vk0", "gro", "on", "rx-channels", "2", "tx-channels", "2", "mtu", "9000",
                            "--persist").stdout
    assert "GenericReceiveOffload=yes (new)" in out and "RxChannels=2 (new)" in out, out
    # As the kernel makes a new veth: the boot has to bring each one back.
    machine.velkorctl("set", "vk0", "gro", "off", "rx-channels", "1", "tx-channels", "1")
    lasting = json.loads(machine.velkorctl("-j", "show", "vk0").stdout)["adapter"]["lasting"]
    booted = machine.boot("vk0", json.loads(machine.velkorctl("-j", "persist", "vk0", "--dry-run").stdout)
                          ["adapters"][0]["match"]["Path"])
    assert "is applied" in booted and complaints(booted, "vk0") == [], booted
    assert values(machine, "vk0", "rx-gro", "rx-channels", "tx-channels", "mtu") == ["on", 2, 2, 9000]
    assert lasting["keys"] == {"MTUBytes": 9000, "RxChannels": 2, "TxChannels": 2, "GenericReceiveOffload": "yes"}

    # Every property that lasts, as it is now; a feature no key makes last,
    # asked for by name, refuses the whole command.
    machine.velkorctl("set", "vk2", "tso", "off", "txqlen", "500")
    refused = machine.velkorctl("persist", "vk2", "mtu", "tx-nocache-copy", check=False)
    assert refused.returncode == 13 and "tx-nocache-copy: no .link key makes it last" in refused.stderr, refused.stderr
    assert "Nothing was written." in refused.stderr and len(os.listdir(machine.etc)) == 1
    plan = json.loads(machine.velkorctl("-j", "persist", "vk2").stdout)["adapters"][0]
    keys = {key: change["after"] for key, change in plan["keys"].items()}
    assert keys["TCPSegmentationOffload"] == "no" and keys["TransmitQueueLength"] == 500, keys
    assert keys["TransmitChecksumOffload"] == "yes" and "AutoNegotiation" not in keys, "fixed on a veth"
    machine.velkorctl("set", "vk2", "tso", "on", "txqlen", "1000")
    booted = machine.boot("vk2", plan["match"]["Path"])
    assert "is applied" in booted and complaints(booted, "vk2") == [], booted
    assert values(machine, "vk2", "tx-tcp-segmentation", "tx-tcp6-segmentation", "txqlen") == ["off", "off", 500]


def test_someone_elses_earlier_file_is_named_and_nothing_is_written(machine):
    probe = with_facts(machine)
    (machine.etc / "10-lan.link").write_text("[Match]\nOriginalName=vk0\n\n[Link]\nMTUBytes=1500\n")
    result = machine.velkorctl("set", "vk0", "jumbo", "on", "--persist", check=False)
    assert result.returncode == 13, result.stderr
    assert "/etc/systemd/network/10-lan.link already matches vk0" in result.stderr
    assert "Nothing was changed." in result.stderr
    assert machine.link("vk0")["mtu"] == 1500
    assert os.listdir(machine.etc) == ["10-lan.link"]


def test_a_file_of_velkorctls_that_an_earlier_one_shadows_is_said_to_have_no_effect(machine):
    probe = with_facts(machine)
    assert probe.returncode == 0, probe.stderr
    machine.velkorctl("set", "vk0", "jumbo", "on", "--persist")
    ours = "/etc/systemd/network/" + os.listdir(machine.etc)[0]
    (machine.etc / "05-lan.link").write_text("[Match]\nOriginalName=vk0\n\n[Link]\nMTUBytes=1280\n")
    # udev's own parser agrees that ours is never applied.
    booted = machine.boot("vk0", json.loads(machine.velkorctl("-j", "show", "vk0").stdout)["adapter"]["busPath"])
    assert "05-lan.link is applied" in booted and machine.link("vk0")["mtu"] == 1280, booted

    # persist refuses, and says that ours does nothing either.
    refused = machine.velkorctl("persist", "vk0", check=False)
    assert refused.returncode == 13
    assert f"velkorctl's own {ours} has no effect" in refused.stderr, refused.stderr

    # unpersist removes it, and says it had no effect rather than that it
    # made its MTU last.
    dry = machine.velkorctl("unpersist", "vk0", "--dry-run").stdout
    assert dry.startswith(f"Dry run: would remove {ours} for vk0, which has no effect"), dry
    assert "made MTUBytes=9000 last" not in dry
    document = json.loads(machine.velkorctl("-j", "unpersist", "vk0").stdout)["adapters"][0]
    assert (document["removed"], document["shadowedBy"], document["appliesNext"]) == (
        True, "/etc/systemd/network/05-lan.link", "/etc/systemd/network/05-lan.link")
    assert sorted(os.listdir(machine.etc)) == ["05-lan.link"]


def test_persist_json_says_each_key_before_and_after(machine):
    machine.velkorctl("persist", "vk0")
    machine.velkorctl("set", "vk0", "mtu", "9000")
    keys = json.loads(machine.velkorctl("-j", "persist", "vk0").stdout)["adapters"][0]["keys"]
    assert keys["MTUBytes"] == {"before": 1500, "after": 9000, "changed": True}


# Writing and removing .link files needs root, not CAP_NET_ADMIN: without
# it a dry run fails as the command does, and nothing is written.
@pytest.mark.parametrize("command", ["persist", "unpersist"])
def test_without_root_a_dry_run_answers_as_the_command_would(machine, command):
    if command == "unpersist":
        machine.velkorctl("persist", "vk0")
    before = {p.name: p.read_text() for p in machine.etc.iterdir()}
    dry, real = (machine.velkorctl(command, "vk0", *extra, check=False, as_nobody=True) for extra in (["--dry-run"], []))
    for result in (dry, real):
        assert result.returncode == 13, result.stdout + result.stderr
        assert result.stderr.splitlines()[-1] == "  Writing the .link files of the system needs root."
    assert "Dry run: nothing was" in dry.stderr and "would" not in dry.stdout
    assert {p.name: p.read_text() for p in machine.etc.iterdir()} == before


# A file written or removed whose report cannot reach standard output: exit
# 14, and standard error says what was done.
@pytest.mark.parametrize("command, done", [("persist", "Wrote "), ("unpersist", "Removed ")])
def test_a_change_to_the_link_files_is_told_on_standard_error_when_the_output_is_lost(machine, command, done):
    if command == "unpersist":
        machine.velkorctl("persist", "vk0")
    result = machine.velkorctl(command, "vk0", check=False, stdout="/dev/full")
    assert result.returncode == 14, result.stderr
    lines = result.stderr.splitlines()
    said = lines[lines.index("  The command was carried out all the same:") + 1]
    assert re.match(rf"  {done}/etc/systemd/network/70-velkor-\S+\.link(, which made settings of| for) vk0",
                    said), said


def test_the_readme_quick_start_as_written(tmp_path):
    """The Linux administrator's lines of the README, run as they are on two
    adapters named as the lines name them (as root, sudo runs the command)."""
    readme = open(os.path.join(os.path.dirname(__file__), "..", "..", "..", "README.md")).read()
    section = readme.split("\n### A Linux administrator\n", 1)[1].split("\n### ", 1)[0]
    block = section.split("```sh\n", 1)[1].split("```", 1)[0]
    lines = [line.split("  #", 1)[0].strip() for line in block.splitlines()]
    m = Machine(tmp_path, two_pci_devices(), names=["enp3s0", "enp4s0"])
    try:
        def run_line(line):
            shell = f"velkorctl() {{ {m.program!r} \"$@\"; }}\nsudo() {{ \"$@\"; }}\n{line}\n"
            return m.sh(shell, fake=True).stdout

        assert lines[0] == "velkorctl list"
        listed = run_line(lines[0])
        assert "enp3s0" in listed and "enp4s0" in listed, listed

        assert lines[1] == "sudo velkorctl set 'enp*' mtu 9000 --dry-run"
        dry = run_line(lines[1])
        assert "Dry run" in dry, dry
        assert [m.link(n)["mtu"] for n in ("enp3s0", "enp4s0")] == [1500, 1500]

        assert lines[2] == "sudo velkorctl set 'enp*' mtu 9000 --persist"
        run_line(lines[2])
        assert [m.link(n)["mtu"] for n in ("enp3s0", "enp4s0")] == [9000, 9000]
        files = sorted(os.listdir(m.etc))
        assert len(files) == 2 and all(f.startswith("70-velkor-pci-") for f in files), files

        assert lines[3] == "velkorctl show enp3s0"
        shown = run_line(lines[3])
        assert "MTUBytes=9000 from /etc/systemd/network/70-velkor-pci-" in shown, shown
        assert lines[4:] == []
    finally:
        m.close()
