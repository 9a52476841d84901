"""Two hosts on the live Linux backend: sshd running inside a network and
mount namespace of the test's own, where a tmpfs over /sys/class/net presents
veths as PCI adapters (tools/velkorctl/tests/private_network.py) and a folder
of the test's is bind-mounted over /etc/systemd/network, as a host's own
would be. One sshd runs as root; the other without CAP_NET_ADMIN, as a login
that may read but not change the interfaces. Ansible runs in the namespace's
network only, so that it reaches them on the namespace's loopback; nothing of
the machine's own namespace is touched.

Skipped with a message where ssh, sshd, Ansible or the namespace cannot be had.
"""

import json
import os
import subprocess
import sys
import time

import pytest
import yaml

import fleet

sys.path.insert(0, str(fleet.ROOT / "tools" / "velkorctl" / "tests"))
import private_network  # noqa: E402

PLAYBOOK = fleet.HERE / "live.yml"


class LiveHosts:
    def __init__(self, folder, velkorctl):
        self.folder = folder
        self.velkorctl = os.path.abspath(velkorctl)
        self.listeners = []
        try:
            self.network = private_network.PrivateNetwork(["vk0", "vk1"])
        except private_network.Unavailable as e:
            pytest.skip(str(e))
        try:
            self._start()
        except BaseException:
            self.close()
            raise

    def _start(self):
        self.etc = self.folder / "etc-systemd-network"
        self.etc.mkdir()
        # The namespace's own /etc/systemd/network and /run (sshd's privilege
        # separation folder among it).
        self.network.sh(f"ip link set lo up\nmount --bind {self.etc} /etc/systemd/network\n"
                        "mount -t tmpfs tmpfs /run\nmkdir -m 0755 /run/sshd")
        key = self.folder / "client"
        fleet.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", str(key)], check=True)
        known, hosts = [], {}
        for name, port, interface, drop in (("live", 2201, "vk0", []),
                                            ("live-unprivileged", 2202, "vk1",
                                             ["setpriv", "--inh-caps=-net_admin", "--bounding-set=-net_admin", "--"])):
            host_key = self.folder / f"{name}.host"
            fleet.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", str(host_key)], check=True)
            config = self.folder / f"{name}.sshd.conf"
            config.write_text("\n".join([
                "ListenAddress 127.0.0.1", f"Port {port}", f"HostKey {host_key}", "PidFile none",
                f"AuthorizedKeysFile {key}.pub", "PermitRootLogin prohibit-password", "PasswordAuthentication no",
                "KbdInteractiveAuthentication no", "UsePAM no", "StrictModes no", "LogLevel ERROR",
                "Subsystem sftp internal-sftp",
                # No VELKOR_MACHINE: velkorctl runs on the namespace's own adapters.
                f"SetEnv PATH={os.path.dirname(self.velkorctl)}:/usr/sbin:/usr/bin:/sbin:/bin",
            ]) + "\n")
            log = open(self.folder / f"{name}.sshd.log", "w")
            process = subprocess.Popen(["nsenter", "-t", str(self.network.holder.pid), "--net", "--mount", *drop,
                                        fleet.SSHD, "-D", "-e", "-f", str(config)],
                                       stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
            log.close()
            self.listeners.append(process)
            if not self._wait(port, process):
                raise AssertionError(f"sshd {name}: " + (self.folder / f"{name}.sshd.log").read_text())
            known.append(f"[127.0.0.1]:{port} " + " ".join(host_key.with_suffix(".host.pub").read_text().split()[:2]))
            hosts[name] = {"ansible_host": "127.0.0.1", "ansible_port": port, "interface": interface}
        (self.folder / "known_hosts").write_text("\n".join(known) + "\n")
        self.inventory = self.folder / "inventory.yml"
        self.inventory.write_text(yaml.safe_dump({"all": {"hosts": hosts, "vars": {
            "ansible_user": "root", "ansible_python_interpreter": "/usr/bin/python3",
            "ansible_ssh_private_key_file": str(key),
            "ansible_ssh_common_args": f"-F /dev/null -o UserKnownHostsFile={self.folder / 'known_hosts'} "
                                       "-o GlobalKnownHostsFile=/dev/null -o StrictHostKeyChecking=yes"}}}))
        for sub in ("local", "remote", "cp", "home"):
            (self.folder / sub).mkdir()
        fleet.build_collection(self.folder)

    def _wait(self, port, process):
        """sshd answers on the namespace's loopback."""
        probe = f"exec 3<>/dev/tcp/127.0.0.1/{port}"
        for _ in range(500):
            if process.poll() is not None:
                return False
            if subprocess.run(["nsenter", "-t", str(self.network.holder.pid), "--net", "bash", "-c", probe],
                              capture_output=True).returncode == 0:
                return True
            time.sleep(0.02)
        return False

    def playbook(self, *args):
        return self.ansible("ansible-playbook", str(PLAYBOOK), *args)

    def adhoc(self, host, args):
        return self.ansible("ansible", host, "-m", "velkor.nic.adapter", "-a", args)

    def ansible(self, *argv):
        record = self.folder / f"record-{time.monotonic_ns()}.jsonl"
        env = {k: v for k, v in os.environ.items() if not k.startswith("ANSIBLE_") and k != "VELKOR_MACHINE"}
        env.update({
            "ANSIBLE_INVENTORY": str(self.inventory),
            "ANSIBLE_COLLECTIONS_PATH": str(self.folder / "collections"),
            "ANSIBLE_COLLECTIONS_SCAN_SYS_PATH": "False",
            "ANSIBLE_LOCAL_TEMP": str(self.folder / "local"),
            "ANSIBLE_REMOTE_TEMP": str(self.folder / "remote"),
            "ANSIBLE_SSH_CONTROL_PATH_DIR": str(self.folder / "cp"),
            "ANSIBLE_HOME": str(self.folder / "home"),
            "ANSIBLE_CALLBACK_PLUGINS": str(fleet.HERE / "callback_plugins"),
            "ANSIBLE_CALLBACKS_ENABLED": "velkor_record",
            "ANSIBLE_NOCOLOR": "1",
            "ANSIBLE_LOAD_CALLBACK_PLUGINS": "True",
            "VELKOR_RECORD": str(record),
        })
        run = fleet.run(["nsenter", "-t", str(self.network.holder.pid), "--net", *argv],
                        env=env, cwd=self.folder, timeout=180)
        return run, fleet.read_record(record)

    def close(self):
        fleet.end_listeners(self.listeners, self.folder)
        self.listeners = []
        self.network.close()


@pytest.fixture(scope="module")
def live(tmp_path_factory, velkorctl):
    try:
        fleet.need_tools()
    except fleet.Unavailable as e:
        pytest.skip(str(e))
    if os.geteuid() != 0:
        pytest.skip("a network and mount namespace of the test's own needs root")
    hosts = LiveHosts(tmp_path_factory.mktemp("live"), velkorctl)
    yield hosts
    hosts.close()


def first(results, host):
    return results[host][0]["result"]


def test_mtu_set_made_to_last_and_read_back_with_ip(live):
    # Check mode: what would change, and the dry run's privilege check.
    check, results = live.playbook("--check", "--diff", "--limit", "live")
    assert check.returncode == 0, check.stdout + check.stderr
    dry = first(results, "live")
    assert dry["changed"] and dry["dry_run"]
    assert live.network.link("vk0")["mtu"] == 1500 and not list(live.etc.iterdir())
    [adapter_diff, link_diff] = dry["diff"]
    assert (adapter_diff["before"], adapter_diff["after"]) == ("mtu: 1500\n", "mtu: 9000\n")
    assert "vk0" in adapter_diff["before_header"]
    assert "/etc/systemd/network/70-velkor-" in link_diff["before_header"] and "MTUBytes=9000" in link_diff["after"]

    run, results = live.playbook("--limit", "live")
    assert run.returncode == 0, run.stdout + run.stderr
    assert first(results, "live")["changed"]
    # ip, asked by the playbook on the host and here.
    read_back = results["live"][1]["result"]
    assert json.loads(read_back["stdout"])[0]["mtu"] == 9000
    assert live.network.link("vk0")["mtu"] == 9000
    [written] = list(live.etc.iterdir())
    assert written.name.startswith("70-velkor-pci-") and written.suffix == ".link"
    assert "MTUBytes=9000" in written.read_text().splitlines()
    text = written.read_text()

    again, results = live.playbook("--limit", "live")
    assert again.returncode == 0, again.stdout + again.stderr
    assert fleet.recap(again.stdout)["live"]["changed"] == 0
    assert written.read_text() == text

    # persist alone makes the values as they are now last, merged into the
    # same file.
    live.network.sh("ip link set vk0 mtu 9100")
    for changed in (True, False):
        run, results = live.adhoc("live", "adapter=vk0 persist=true")
        assert run.returncode == 0, run.stdout + run.stderr
        assert first(results, "live")["changed"] is changed
        assert "persist" in first(results, "live")["cmd"]
    assert list(live.etc.iterdir()) == [written]
    assert "MTUBytes=9100" in written.read_text().splitlines()

    # set with persist where the value is in place already: the file it
    # writes is a change on its own.
    written.unlink()
    for changed in (True, False):
        run, results = live.adhoc("live", "adapter=vk0 mtu=9100 persist=true")
        assert run.returncode == 0, run.stdout + run.stderr
        assert first(results, "live")["changed"] is changed
        assert "set" in first(results, "live")["cmd"]
    assert "MTUBytes=9100" in written.read_text().splitlines()


def test_a_login_without_cap_net_admin_fails_with_the_kernels_reason(live):
    for mode in (["--check"], []):
        run, results = live.playbook(*mode, "--limit", "live-unprivileged")
        assert run.returncode == 2, run.stdout + run.stderr
        refused = results["live-unprivileged"][0]
        assert refused["outcome"] == "failed"
        status = refused["result"]["status"]
        assert status["reason"] == "needs root or CAP_NET_ADMIN", (mode, status)
        assert status["status"] == -3 and status["errno"] in (1, 13), (mode, status)
        assert "needs root or CAP_NET_ADMIN" in refused["result"]["msg"]
        assert len(results["live-unprivileged"]) == 1, "the host went on after the refusal"
    assert live.network.link("vk1")["mtu"] == 1500


def test_any_property_by_its_name_checked_set_and_made_to_last(live):
    def features():
        return live.network.sh("ethtool -k vk0 | grep -E '^(generic-receive-offload|tcp-segmentation-offload):'")

    def channels():
        return live.network.sh("ethtool -l vk0 | sed -n '/Current/,$p' | grep -E '^TX:'").split()[1]

    live.network.sh("ethtool -K vk0 gro off; ethtool -L vk0 tx 1")
    for name in os.listdir(live.etc):
        (live.etc / name).unlink()
    asked = json.dumps({"adapter": "vk0", "properties": {"gro": True, "tx-channels": 2}, "persist": True})
    check, results = live.ansible("ansible", "live", "-m", "velkor.nic.adapter", "-a", asked, "--check", "--diff")
    assert check.returncode == 0, check.stdout + check.stderr
    dry = first(results, "live")
    assert dry["changed"] and dry["dry_run"] and "--dry-run" in dry["cmd"]
    assert "generic-receive-offload: off" in features() and channels() == "1" and not os.listdir(live.etc)
    assert [p["asked"] for p in dry["adapters"][0]["properties"]] == ["on", "2"]

    for changed in (True, False):
        run, results = live.adhoc("live", asked)
        assert run.returncode == 0, run.stdout + run.stderr
        assert first(results, "live")["changed"] is changed
    assert "generic-receive-offload: on" in features() and channels() == "2"
    [written] = list(live.etc.iterdir())
    keys = written.read_text().splitlines()
    assert "GenericReceiveOffload=yes" in keys and "TxChannels=2" in keys

    # adapter_info with properties: each as velkorctl show gives it.
    run, results = live.ansible("ansible", "live", "-m", "velkor.nic.adapter_info", "-a", "adapter=vk0 properties=true")
    assert run.returncode == 0, run.stdout + run.stderr
    [adapter] = first(results, "live")["ansible_facts"]["velkor_adapters"]
    shown = {p["name"]: p for p in adapter["properties"]}
    assert shown["rx-gro"]["current"] == "on" and shown["tx-channels"]["current"] == 2
    assert shown["rx-gro"]["lastingKey"] == "GenericReceiveOffload" and shown["rx-gro"]["changeable"]

    # A value the interface does not take fails the host with velkorctl's
    # words, and nothing is changed.
    run, results = live.adhoc("live", json.dumps({"adapter": "vk0", "properties": {"gro": False, "tx-channels": 99}}))
    assert run.returncode == 2, run.stdout + run.stderr
    refused = first(results, "live")
    assert refused["status"]["name"] == "NIC_ERR_PARAM" and "tx-channels" in refused["msg"]
    assert "generic-receive-offload: on" in features() and channels() == "2"
