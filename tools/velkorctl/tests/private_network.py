"""A network and mount namespace of a test's own, where velkorctl runs on the
live Linux machine without touching the machine's own interfaces.

A sleeping process holds the two namespaces; everything else enters them
with nsenter. Inside, a tmpfs covers /run, so that the restart journals
(/run/velkor) live and die with the namespace, and veth pairs stand in for
adapters: sysfs is mounted afresh (it then shows the namespace's
interfaces), and a tmpfs over
/sys/class/net presents each chosen veth as a PCI adapter, with links to the
veth's own attributes and a device link to one of the machine's PCI devices
(read, never written). Writes go to the veth through the kernel, by index.
The namespaces, the veths and the mounts go with the process.
"""

import json
import os
import subprocess
import time

from velkorctl_env import environment

VELKORCTL = os.environ.get("VELKORCTL", "velkorctl")


def present_as_pci(devices):
    """Shell lines that, in a mount namespace of its own whose sysfs shows
    its network namespace, put a tmpfs over /sys/class/net presenting each
    interface (name -> the sysfs path of a PCI device) as that device's
    adapter: links to the interface's own attributes and a device link."""
    lines = ["mount -t tmpfs tmpfs /sys/class/net"]
    for name, device in devices.items():
        lines += [f"mkdir /sys/class/net/{name}",
                  f"for f in /sys/devices/virtual/net/{name}/*; do ln -s \"$f\" /sys/class/net/{name}/; done",
                  f"ln -s \"$(readlink -f {device})\" /sys/class/net/{name}/device"]
    return lines


def settle(sh, name="vk0"):
    """Waits until no IPv6 address of the interface is tentative (duplicate
    address detection); sh runs a shell command where the interface is and
    answers what it printed."""
    for _ in range(300):
        if not sh(f"ip -6 addr show dev {name} tentative").strip():
            return
        time.sleep(0.01)
    raise AssertionError(f"an IPv6 address of {name} stayed tentative")


class Unavailable(Exception):
    """The namespace cannot be had here (no root, no unshare)."""


def pci_devices():
    """The machine's PCI devices, by address, those with a driver first."""
    root = "/sys/bus/pci/devices"
    try:
        names = sorted(os.listdir(root))
    except OSError:
        return []
    return sorted(names, key=lambda name: not os.path.exists(os.path.join(root, name, "driver")))


class PrivateNetwork:
    def __init__(self, adapters):
        """adapters: interface names, each presented as one PCI adapter of
        the machine (a veth pair NAME and NAME-p; NAME is left down, its peer
        up)."""
        devices = pci_devices()
        if len(devices) < len(adapters):
            raise Unavailable(f"the machine has {len(devices)} PCI devices; presenting {len(adapters)} adapters needs "
                              "as many")
        try:
            self.holder = subprocess.Popen(["unshare", "--net", "--mount", "--propagation", "private", "sleep", "3600"],
                                           stderr=subprocess.PIPE, text=True)
        except OSError as e:
            raise Unavailable(f"cannot run unshare: {e}")
        own = os.readlink("/proc/self/ns/net")
        for _ in range(500):
            if self.holder.poll() is not None:
                raise Unavailable("cannot make a private network and mount namespace (unshare needs root or "
                                  f"CAP_SYS_ADMIN): {self.holder.stderr.read().strip()}")
            try:
                if os.readlink(f"/proc/{self.holder.pid}/ns/net") != own and \
                        open(f"/proc/{self.holder.pid}/comm").read().strip() == "sleep":
                    break
            except OSError:
                pass
            time.sleep(0.01)
        else:
            self.close()
            raise Unavailable("the namespace process did not start")

        self.program = VELKORCTL
        self.adapters = {}
        script = ["set -e", "mount -t sysfs sysfs /sys", "mount -t tmpfs -o mode=0755 tmpfs /run"]
        for name, pci in zip(adapters, devices):
            script += [f"ip link add {name} type veth peer name {name}-p",
                       f"ip link set {name}-p up",
                       f"sysctl -q -w net.ipv6.conf.{name}.disable_ipv6=1"]
            self.adapters[name] = pci
        script += present_as_pci({name: f"/sys/bus/pci/devices/{pci}" for name, pci in self.adapters.items()})
        try:
            self.sh("\n".join(script))
        except Exception:
            self.close()
            raise

    def sh(self, script):
        """Runs a shell script inside; its standard output."""
        result = subprocess.run(["nsenter", "-t", str(self.holder.pid), "--net", "--mount", "sh", "-c", script],
                                capture_output=True, text=True, timeout=60)
        if result.returncode != 0:
            raise AssertionError(f"{script}\n{result.stderr}")
        return result.stdout

    def link(self, name):
        return json.loads(self.sh(f"ip -j link show dev {name}"))[0]

    def velkorctl(self, *args, privileged=True, locale="C.UTF-8", env=None):
        """velkorctl on the live machine inside; without privileged, with no
        CAP_NET_ADMIN (root still, as many an administrator's shell is not)."""
        drop = [] if privileged else ["setpriv", "--inh-caps=-net_admin", "--bounding-set=-net_admin", "--"]
        return subprocess.run(["nsenter", "-t", str(self.holder.pid), "--net", "--mount", *drop, self.program, *args],
                              capture_output=True, text=True, timeout=60,
                              env=environment(machine=None, extra={"LC_ALL": locale, "XDG_STATE_HOME": "/dev/null/no-state", **(env or {})}))

    def close(self):
        if self.holder.poll() is None:
            self.holder.kill()
        self.holder.wait()
