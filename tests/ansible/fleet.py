"""A fleet of SSH hosts on this machine's loopback, each its own sshd with its
own host key and its own machine: a stand-in description that the host's
login environment hands to velkorctl (sshd's SetEnv VELKOR_MACHINE), so that
the hosts differ as real machines do. Ansible reaches them as it reaches any
host, over ssh with the host keys checked.

Everything lives in one folder of the caller's: keys, sshd configurations,
descriptions, Ansible's configuration, its temporary and control folders.
close() ends every process started here: the sshd listeners and their
connections, and the ssh control masters Ansible leaves behind.
"""

import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import time
from pathlib import Path

import yaml

import machines

HERE = Path(__file__).resolve().parent
ROOT = HERE.parents[1]
COLLECTION = ROOT / "ansible"
EXAMPLES = COLLECTION / "examples"
SSHD = "/usr/sbin/sshd"


class Unavailable(Exception):
    """The fleet cannot be had here; the message says why."""


def need_tools():
    for program in ("ansible-playbook", "ansible-galaxy", "ssh", "ssh-keygen"):
        if not shutil.which(program):
            raise Unavailable(f"{program} is not installed (scripts/setup.sh installs ansible-core and openssh-client)")
    if not os.access(SSHD, os.X_OK):
        raise Unavailable(f"{SSHD} is not installed (scripts/setup.sh installs openssh-server)")


def run(argv, timeout=120, check=False, **kwargs):
    """Runs argv in a process group of its own, so that a run out of time
    ends with all it started (Ansible's workers among them)."""
    with subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True,
                          start_new_session=True, **kwargs) as process:
        try:
            stdout, stderr = process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.communicate()
            raise
    result = subprocess.CompletedProcess(argv, process.returncode, stdout, stderr)
    if check:
        result.check_returncode()
    return result


def build_collection(folder):
    """ansible-galaxy collection build of ansible/, installed offline from its
    tarball into folder/collections; the tarball's path."""
    out = folder / "dist"
    # Ansible's own folders (the galaxy cache, temporary files) in folder too.
    env = {**os.environ, "ANSIBLE_HOME": str(folder / "ansible-home"), "ANSIBLE_LOCAL_TEMP": str(folder / "ansible-tmp"),
           "ANSIBLE_COLLECTIONS_PATH": str(folder / "collections")}
    built = run(["ansible-galaxy", "collection", "build", str(COLLECTION), "--output-path", str(out), "--force"],
                env=env)
    if built.returncode != 0:
        raise AssertionError(built.stdout + built.stderr)
    tarball = next(out.glob("velkor-nic-*.tar.gz"))
    installed = run(["ansible-galaxy", "collection", "install", "--offline", "--force", "-p",
                     str(folder / "collections"), str(tarball)], env=env)
    if installed.returncode != 0:
        raise AssertionError(installed.stdout + installed.stderr)
    return tarball


def descendants(pid):
    """Every process below pid, by the parents /proc names."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    parent = int(stat.read().rsplit(")", 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                continue
            children.setdefault(parent, []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def processes_naming(text):
    """The processes whose command line holds text (this folder's path)."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit() and int(entry) != os.getpid():
            try:
                with open(f"/proc/{entry}/cmdline", "rb") as cmdline:
                    if text.encode() in cmdline.read():
                        found.append(int(entry))
            except OSError:
                pass
    return found


def kill(pids):
    for pid in pids:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port, process, seconds=10):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if process.poll() is not None:
            return False
        with socket.socket() as s:
            if s.connect_ex(("127.0.0.1", port)) == 0:
                return True
        time.sleep(0.02)
    return False


class Fleet:
    """Twenty hosts, vision01.lab.example ... rack08.lab.example, as the
    example inventory names them."""

    def __init__(self, folder, velkorctl):
        need_tools()
        self.folder = Path(folder)
        self.velkorctl = Path(velkorctl).resolve()
        self.listeners = []
        self.made_privsep = False
        self.hosts = {}  # inventory name -> {"port", "machine", "group"}
        self.plan = {f"{short}.lab.example": host for short, host in machines.fleet().items()}
        for sub in ("keys", "sshd", "machines", "fresh", "remote", "local", "cp", "home", "logs"):
            (self.folder / sub).mkdir(parents=True, exist_ok=True)
        try:
            self._start()
        except BaseException:
            self.close()
            raise

    # ------------------------------------------------------------ set up

    def _privsep(self):
        # sshd chroots its unprivileged child into this folder; Debian's
        # service makes it at start, so a machine that never ran the
        # service has none.
        if not os.path.isdir("/run/sshd"):
            if os.geteuid() != 0:
                raise Unavailable("/run/sshd is missing and only root can make it")
            os.makedirs("/run/sshd", mode=0o755)
            self.made_privsep = True

    def _start(self):
        self._privsep()
        keys = self.folder / "keys"
        self.client_key = keys / "client"
        run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", str(self.client_key)], check=True)
        self.user = "root" if os.geteuid() == 0 else os.environ.get("USER") or os.getlogin()
        known = []
        for name, (group, adapters, refuses) in self.plan.items():
            machine = self.folder / "fresh" / f"{name}.json"
            machine.write_text(json.dumps(machines.description(name.split(".")[0], adapters, refuses), indent=1))
            host_key = keys / f"{name}.host"
            run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", str(host_key)], check=True)
            port = self._listen(name, host_key, self.folder / "machines" / f"{name}.json")
            known.append(f"[127.0.0.1]:{port} " + " ".join(host_key.with_suffix(".host.pub").read_text().split()[:2]))
            self.hosts[name] = {"port": port, "machine": self.folder / "machines" / f"{name}.json", "group": group}
        (self.folder / "known_hosts").write_text("\n".join(known) + "\n")
        self._check_sessions_get_their_machine()
        self.reset()
        self._inventory()
        self._config()

    def _listen(self, name, host_key, machine, tries=5):
        """An sshd for one host; its port."""
        for _ in range(tries):
            port = free_port()
            config = self.folder / "sshd" / f"{name}.conf"
            config.write_text("\n".join([
                "ListenAddress 127.0.0.1",
                f"Port {port}",
                f"HostKey {host_key}",
                "PidFile none",
                f"AuthorizedKeysFile {self.client_key}.pub",
                "PermitRootLogin prohibit-password",
                "PasswordAuthentication no",
                "KbdInteractiveAuthentication no",
                "UsePAM no",
                # The folders above are the test's, below /tmp, which
                # StrictModes would refuse for their sticky parent.
                "StrictModes no",
                "LogLevel ERROR",
                "MaxStartups 100",
                "Subsystem sftp internal-sftp",
                # The host's own machine, and velkorctl on its PATH, as a
                # target with the Debian package has it in /usr/bin.
                f"SetEnv VELKOR_MACHINE={machine} PATH={self.velkorctl.parent}:/usr/bin:/bin",
            ]) + "\n")
            log = open(self.folder / "logs" / f"{name}.sshd.log", "w")
            process = subprocess.Popen([SSHD, "-D", "-e", "-f", str(config)], stdout=log, stderr=subprocess.STDOUT,
                                       stdin=subprocess.DEVNULL)
            log.close()
            self.listeners.append(process)
            if wait_for_port(port, process):
                return port
            if process.poll() is None:
                process.kill()
            process.wait()
            self.listeners.remove(process)
        raise Unavailable(f"sshd for {name} did not start: {(self.folder / 'logs' / f'{name}.sshd.log').read_text()}")

    def _check_sessions_get_their_machine(self):
        """A login's VELKOR_MACHINE is its host's description: without it the
        modules' velkorctl would tune this machine's own adapters, as root."""
        host = next(iter(self.hosts.values()))
        seen = run(["ssh", "-F", "/dev/null", "-i", str(self.client_key), "-p", str(host["port"]),
                    "-o", f"UserKnownHostsFile={self.folder / 'known_hosts'}", "-o", "GlobalKnownHostsFile=/dev/null",
                    "-o", "StrictHostKeyChecking=yes", "-o", "BatchMode=yes", f"{self.user}@127.0.0.1",
                    "printenv VELKOR_MACHINE"], timeout=30)
        if seen.stdout.strip() != str(host["machine"]):
            raise AssertionError(f"a login to the fleet's sshd has VELKOR_MACHINE={seen.stdout.strip()!r}, not "
                                 f"{host['machine']}; the fleet would run on this machine's adapters\n{seen.stderr}")

    def _inventory(self):
        """The example inventory's groups and values, each host given its
        loopback port."""
        example = yaml.safe_load((EXAMPLES / "inventory.yml").read_text())
        for group, members in example.items():
            for name in members["hosts"]:
                members["hosts"][name] = {"ansible_host": "127.0.0.1", "ansible_port": self.hosts[name]["port"]}
        example["all"] = {"vars": {
            "ansible_user": self.user,
            "ansible_python_interpreter": "/usr/bin/python3",
            "ansible_ssh_private_key_file": str(self.client_key),
            "ansible_ssh_common_args": f"-F /dev/null -o UserKnownHostsFile={self.folder / 'known_hosts'} "
                                       "-o GlobalKnownHostsFile=/dev/null -o StrictHostKeyChecking=yes",
        }}
        self.inventory = self.folder / "inventory.yml"
        self.inventory.write_text(yaml.safe_dump(example))
        self.group_vars = {group: members["vars"] for group, members in example.items() if group != "all"}

    def _config(self):
        self.config = self.folder / "ansible.cfg"
        self.config.write_text("\n".join([
            "[defaults]",
            f"inventory = {self.inventory}",
            f"collections_path = {self.folder / 'collections'}",
            f"local_tmp = {self.folder / 'local'}",
            f"remote_tmp = {self.folder / 'remote'}",
            f"callback_plugins = {HERE / 'callback_plugins'}",
            "callbacks_enabled = velkor_record",
            "host_key_checking = True",
            "nocolor = True",
            "retry_files_enabled = False",
            "[ssh_connection]",
            f"control_path_dir = {self.folder / 'cp'}",
        ]) + "\n")

    # ------------------------------------------------------------ use

    def reset(self):
        """Every host's machine as it was first made: a fresh fleet."""
        for name, host in self.hosts.items():
            shutil.copyfile(self.folder / "fresh" / f"{name}.json", host["machine"])

    def environment(self, record):
        env = {k: v for k, v in os.environ.items() if not k.startswith("ANSIBLE_") and k != "VELKOR_MACHINE"}
        env.update({
            "ANSIBLE_CONFIG": str(self.config),
            "ANSIBLE_HOME": str(self.folder / "home"),
            "ANSIBLE_COLLECTIONS_SCAN_SYS_PATH": "False",
            "VELKOR_RECORD": str(record),
            "LC_ALL": "C.UTF-8",
        })
        return env

    def playbook(self, playbook, *args, timeout=240, env=None):
        """ansible-playbook over the fleet; (completed process, the records
        of every task result, by host)."""
        record = self.folder / f"record-{time.monotonic_ns()}.jsonl"
        result = run(["ansible-playbook", "-f", "20", str(playbook), *args], cwd=self.folder, timeout=timeout,
                     env={**self.environment(record), **(env or {})})
        return result, read_record(record)

    def adhoc(self, pattern, module, args, *extra, timeout=120):
        """ansible PATTERN -m MODULE -a ARGS; (completed process, records by host)."""
        record = self.folder / f"record-{time.monotonic_ns()}.jsonl"
        env = {**self.environment(record), "ANSIBLE_LOAD_CALLBACK_PLUGINS": "True"}
        result = run(["ansible", pattern, "-m", module, "-a", args, *extra], cwd=self.folder, timeout=timeout, env=env)
        return result, read_record(record)

    def disconnect(self):
        """Ends Ansible's ssh control masters, so that the next run connects
        afresh."""
        kill(processes_naming(str(self.folder / "cp")))
        time.sleep(0.2)

    def list(self, name):
        """velkorctl's list of one host's machine, read here, not through Ansible."""
        listed = run([str(self.velkorctl), "-j", "list"],
                     env={**os.environ, "VELKOR_MACHINE": str(self.hosts[name]["machine"])})
        assert listed.returncode == 0, listed.stderr
        return json.loads(listed.stdout)["adapters"]

    def close(self):
        end_listeners(self.listeners, self.folder)
        self.listeners = []
        if self.made_privsep:
            try:
                os.rmdir("/run/sshd")
            except OSError:
                pass
            self.made_privsep = False


def end_listeners(listeners, folder):
    """Ends sshd listeners and everything they and Ansible started for them."""
    # Each listener's connections, before anything ends: a connection's
    # sshd outlives the listener that forked it.
    below = {process.pid: descendants(process.pid) for process in listeners}
    # Then Ansible's control masters (daemons, named by their control path
    # in the folder), which hold those connections open.
    kill([pid for pid in processes_naming(str(folder))
          if pid not in below and not any(pid in b for b in below.values())])
    for process in listeners:
        if process.poll() is None:
            process.terminate()
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        kill(below[process.pid])


def read_record(record):
    """The recorder callback's entries, by host."""
    results = {}
    if record.exists():
        for line in record.read_text().splitlines():
            entry = json.loads(line)
            results.setdefault(entry["host"], []).append(entry)
    return results


def recap(stdout):
    """PLAY RECAP's counts by host: {"ok": n, "changed": n, ...}."""
    counts = {}
    text = stdout.split("PLAY RECAP", 1)[-1]
    for line in text.splitlines():
        parts = line.split(":", 1)
        if len(parts) == 2 and "ok=" in parts[1]:
            counts[parts[0].strip()] = {k: int(v) for k, v in (item.split("=") for item in parts[1].split())}
    return counts


if __name__ == "__main__":
    sys.exit("fleet.py is a module of the tests; measure.py runs the fleet for timing")
