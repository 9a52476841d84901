"""velkor_test_network, which CTest starts every script and pytest suite
through, and the test mains: a command runs in a network namespace of its own
with only its loopback, up, or on this machine's network without
CAP_NET_ADMIN in any set (nor in any program it starts); and where no
namespace can be made, nothing runs.

Environment: VELKOR_TEST_NETWORK (the launcher), VELKOR_PRIVATE_NETWORK_TESTS
(a GoogleTest program with the private main).
"""
import json
import os
import subprocess
import sys

import pytest

LAUNCHER = os.environ["VELKOR_TEST_NETWORK"]
PRIVATE_TESTS = os.environ["VELKOR_PRIVATE_NETWORK_TESTS"]
NET_ADMIN = 12

PROBE = r"""
import fcntl, json, os, socket, struct, subprocess
flags = struct.unpack("16sH", fcntl.ioctl(socket.socket(), 0x8913, struct.pack("16sH", b"lo", 0)))[1]
print(json.dumps({"namespace": os.readlink("/proc/self/ns/net"),
                  "interfaces": [name for _, name in socket.if_nameindex()], "loUp": bool(flags & 1),
                  "status": open("/proc/self/status").read(),
                  "childStatus": subprocess.run(["cat", "/proc/self/status"], capture_output=True, text=True).stdout}))
"""


def run(*command):
    return subprocess.run(command, capture_output=True, text=True, timeout=60)


def probe(mode):
    result = run(LAUNCHER, mode, sys.executable, "-c", PROBE)
    assert result.returncode == 0, result.stderr
    return json.loads(result.stdout)


def capabilities(status):
    fields = dict(line.split(":\t", 1) for line in status.splitlines() if ":\t" in line)
    return {name: int(fields[name], 16) >> NET_ADMIN & 1 for name in ("CapInh", "CapPrm", "CapEff", "CapBnd", "CapAmb")
            }, fields["NoNewPrivs"].strip()


def test_private_runs_the_command_in_a_namespace_of_its_own_with_only_its_loopback_up():
    seen = probe("private")
    assert seen["namespace"] != os.readlink("/proc/self/ns/net")
    assert (seen["interfaces"], seen["loUp"]) == (["lo"], True)


def test_read_only_runs_it_on_this_network_without_cap_net_admin_nor_can_a_program_it_starts_gain_it():
    seen = probe("read-only")
    assert seen["namespace"] == os.readlink("/proc/self/ns/net")
    for status in (seen["status"], seen["childStatus"]):
        held, no_new_privileges = capabilities(status)
        assert held == dict.fromkeys(held, 0) and no_new_privileges == "1", status


# In a user namespace that may make no network namespace, the launcher runs
# no command and a test main no test: neither falls back to the network it
# was given.
@pytest.mark.parametrize("command, status, ran", [
    ([LAUNCHER, "private", "echo", "the command ran"], 125, "the command ran"),
    ([PRIVATE_TESTS], 1, "[ RUN"),
])
def test_without_a_namespace_of_its_own_nothing_runs(command, status, ran):
    limit = 'echo 0 > /proc/sys/user/max_net_namespaces && exec "$@"'
    result = run("unshare", "--user", "--map-root-user", "sh", "-c", limit, "sh", *command)
    if "unshare" in result.stderr or "max_net_namespaces" in result.stderr:
        pytest.skip(f"no user namespace whose limits can be set: {result.stderr.strip()}")
    assert result.returncode == status, result.stdout + result.stderr
    assert ran not in result.stdout
    assert "network namespace" in result.stderr and "No space left on device" in result.stderr
