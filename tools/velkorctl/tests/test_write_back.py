"""Changes written back to a machine file (--machine FILE): the file a link
names is replaced, its mode kept, nothing of a fixed name is touched, and
commands run side by side queue instead of losing one another's changes.
"""

import json
import os
import resource
import signal
import subprocess
import time

import pytest

from velkorctl_env import environment

VELKORCTL = os.environ.get("VELKORCTL", "velkorctl")
CLASS = "SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e972-e325-11ce-bfc1-08002be10318}\\"


def run(*args, machine, **kwargs):
    env = environment(machine=None)
    return subprocess.run([VELKORCTL, *args, "--machine", str(machine)], capture_output=True, text=True, env=env,
                          timeout=60, **kwargs)


@pytest.fixture(scope="module")
def demo_text():
    return subprocess.run([VELKORCTL, "--demo", "dump-machine"], capture_output=True, text=True, check=True,
                          env={**os.environ, "XDG_STATE_HOME": "/nonexistent"}).stdout


@pytest.fixture
def path(tmp_path, demo_text):
    folder = tmp_path / "machines"
    folder.mkdir()
    file = folder / "machine.json"
    file.write_text(demo_text)
    return file


def receive_buffers(file):
    return json.loads(file.read_text())["registry"][CLASS + "0001"]["*ReceiveBuffers"]


def test_a_link_is_followed_and_its_target_replaced(path):
    link = path.parent / "link.json"
    link.symlink_to(path.name)
    assert run("set", "0", "rx", "512", machine=link).returncode == 0
    assert link.is_symlink() and os.readlink(link) == path.name
    assert receive_buffers(path) == "512"


@pytest.mark.parametrize("mode", [0o600, 0o640, 0o664])
def test_the_file_keeps_its_mode(path, mode):
    path.chmod(mode)
    assert run("set", "0", "rx", "512", machine=path).returncode == 0
    assert path.stat().st_mode & 0o7777 == mode
    assert receive_buffers(path) == "512"


def test_a_read_only_file_is_refused_and_left_alone(path):
    path.chmod(0o444)
    before = path.read_bytes()
    result = run("set", "0", "rx", "512", machine=path)
    assert result.returncode == 12
    assert "read-only" in result.stderr
    assert path.read_bytes() == before and path.stat().st_mode & 0o7777 == 0o444
    # Reading it, or a dry run, needs no write permission.
    assert run("set", "0", "rx", "512", "--dry-run", machine=path).returncode == 0
    assert run("list", machine=path).returncode == 0


def test_no_file_of_a_fixed_name_is_followed_or_overwritten(path):
    victim = path.parent.parent / "victim.txt"
    victim.write_text("keep me")
    (path.parent / (path.name + ".tmp")).symlink_to(victim)
    own = path.parent / (path.name + ".new")
    own.write_text("mine")
    assert run("set", "0", "rx", "512", machine=path).returncode == 0
    assert victim.read_text() == "keep me" and own.read_text() == "mine"
    assert sorted(p.name for p in path.parent.iterdir()) == sorted([path.name, path.name + ".tmp", own.name])


def _limit_file_size():
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (1000, 1000))


def test_a_failed_write_says_why_and_what_was_not_kept(path):
    before = path.read_bytes()
    result = run("set", "0", "rx", "512", "tx", "1024", machine=path, preexec_fn=_limit_file_size)
    assert result.returncode == 12
    first = result.stderr.splitlines()[0]
    assert first.startswith("velkorctl: cannot keep the change: ") and "File too large" in first
    assert "Not kept: receive buffers from 256 to 512 and transmit buffers from 512 to 1024" in result.stderr
    assert "change was made" not in result.stderr
    assert "Set " not in result.stdout
    assert path.read_bytes() == before
    assert [p.name for p in path.parent.iterdir()] == [path.name]  # no temporary left


def test_commands_side_by_side_lose_no_change(path, demo_text):
    changes = [["0", "rx", "512"], ["0", "tx", "1024"], ["0", "jumbo", "on"],
               ["1", "rx", "1024"], ["1", "tx", "128"], ["1", "jumbo", "on"], ["2", "jumbo", "off"]]
    env = environment(machine=None)
    for _ in range(3):
        path.write_text(demo_text)
        procs = [subprocess.Popen([VELKORCTL, "set", *c, "--machine", str(path)], env=env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True) for c in changes]
        for p in procs:
            _, err = p.communicate(timeout=60)
            assert p.returncode == 0, err
        listed = json.loads(run("list", "--json", machine=path).stdout)["adapters"]
        assert [(a["receiveBuffers"]["current"], a["transmitBuffers"]["current"], a["jumboPacket"]["on"])
                for a in listed] == [(512, 1024, True), (1024, 128, True), (None, None, False)]
        assert [p.name for p in path.parent.iterdir()] == [path.name]


def test_a_killed_command_leaves_no_partial_file(path):
    env = environment(machine=None)
    for delay in [0.0, 0.005, 0.01, 0.02, 0.04, 0.08, 0.16]:
        proc = subprocess.Popen([VELKORCTL, "set", "0", "rx", "512", "--machine", str(path)], env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(delay)
        proc.send_signal(signal.SIGKILL)
        proc.wait()
        assert [p.name for p in path.parent.iterdir()] == [path.name]
        assert receive_buffers(path) in ("256", "512")  # the old file or the new one, never a part
