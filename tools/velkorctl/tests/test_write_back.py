"""Changes written back to a machine file (--machine FILE): the file a link
names is replaced, its mode kept, nothing of a fixed name is touched, and
commands run side by side queue instead of losing one another's changes.
"""

import fcntl
import json
import os
import re
import resource
import shutil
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
                          env={**os.environ, "XDG_STATE_HOME": "/dev/null/no-state"}).stdout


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
        assert receive_buffers(path) in ("256", "512")  # the old file or the new one, never a part
        # Killed between naming its complete temporary file and the rename, a
        # command leaves that file; the next one to write removes it.
        assert run("set", "1", "tx", "128", machine=path).returncode == 0
        assert [p.name for p in path.parent.iterdir()] == [path.name]


def test_a_stale_temporary_file_is_removed_by_the_next_writer_and_nothing_else(path):
    folder = path.parent
    victim = folder.parent / "victim.txt"
    victim.write_text("keep me")
    stale = folder / ".machine.json.Xy3Q9z"
    stale.write_text(path.read_text())
    kept = {
        ".machine.json.Ln4k2s": lambda p: p.symlink_to(victim),
        ".machine.json.D1r3ct": lambda p: p.mkdir(),
        ".machine.json.Th31rs": lambda p: (p.write_text("another user's"), os.chown(p, 65534, 65534)),
        ".machine.json.short": lambda p: p.write_text("five letters"),
        ".machine.json.longer7": lambda p: p.write_text("seven"),
        ".machine.json.a-b_c.": lambda p: p.write_text("not letters and digits"),
        "machine.json.Xy3Q9z": lambda p: p.write_text("no leading dot"),
        ".other.json.Xy3Q9z": lambda p: p.write_text("another file's"),
    }
    for name, make in kept.items():
        make(folder / name)
    assert run("list", machine=path).returncode == 0
    assert stale.exists()  # a reader holds no lock and removes nothing
    assert run("set", "0", "rx", "512", machine=path).returncode == 0
    assert not stale.exists()
    assert sorted(p.name for p in folder.iterdir()) == sorted([path.name, *kept])
    assert victim.read_text() == "keep me" and (folder / ".machine.json.Ln4k2s").is_symlink()
    assert receive_buffers(path) == "512"


def test_the_temporary_file_is_synced_before_it_is_renamed_over_the_file(path, tmp_path):
    strace = shutil.which("strace")
    if strace is None:
        pytest.skip("strace is not installed (apt-get install strace)")
    trace = tmp_path / "trace"
    result = subprocess.run([strace, "-f", "-qq", "-o", str(trace), "-e",
                             "trace=openat,fsync,fdatasync,?rename,renameat,renameat2,linkat",
                             VELKORCTL, "set", "0", "rx", "512", "--machine", str(path)],
                            capture_output=True, text=True, timeout=120,
                            # LeakSanitizer cannot run under ptrace.
                            env=environment(machine=None, extra={"ASAN_OPTIONS": "detect_leaks=0"}))
    if result.returncode != 0 and not trace.read_text().strip():
        pytest.skip(f"strace cannot trace here: {result.stderr.strip()}")
    assert result.returncode == 0, result.stderr
    calls = []  # (syscall, arguments, result), in order
    for line in trace.read_text().splitlines():
        found = re.match(r"^\d+\s+(\w+)\((.*)\)\s+=\s+(-?\d+)", line)
        if found:
            calls.append((found[1], found[2], int(found[3])))
    target = json.dumps(str(path))
    renames = [i for i, (name, args, ret) in enumerate(calls)
               if name.startswith("rename") and args.endswith(target) and ret == 0]
    assert len(renames) == 1, calls
    renamed = renames[0]
    temporary = re.findall(r'"[^"]*"', calls[renamed][1])[0]
    # The temporary's descriptor: linked from /proc/self/fd/N to its name,
    # or opened by that name (mkstemp).
    fd = None
    for name, args, ret in calls[:renamed]:
        if name == "linkat" and args.split(", ")[3] == temporary and ret == 0:
            fd = int(re.search(r'"/proc/self/fd/(\d+)"', args)[1])
        elif name == "openat" and temporary in args and ret >= 0:
            fd = ret
    assert fd is not None, calls
    opened = max(i for i, (name, args, ret) in enumerate(calls[:renamed]) if name == "openat" and ret == fd)
    synced = [name for name, args, ret in calls[opened:renamed] if name in ("fsync", "fdatasync") and args == str(fd)]
    assert synced, f"no fsync of descriptor {fd} between its open and the rename: {calls[opened:renamed + 1]}"


# ---------------------------------------------------- the demo machine's state

def demo_env(tmp_path):
    return environment(machine=None, extra={"XDG_STATE_HOME": str(tmp_path)})


def demo(*args, env, **kwargs):
    return subprocess.run([VELKORCTL, *args], capture_output=True, text=True, env=env, timeout=60, **kwargs)


def demo_receive_buffers(env):
    listed = json.loads(demo("--demo", "list", "--json", env=env, check=True).stdout)["adapters"]
    return [a["receiveBuffers"]["current"] for a in listed]


# Where a process sleeps while it waits for a lock.
FLOCK = {"x86_64": 73, "aarch64": 32}.get(os.uname().machine)


def waits_in_flock(proc):
    """True once proc sleeps in flock, False if it ends first."""
    while proc.poll() is None:
        try:
            with open(f"/proc/{proc.pid}/syscall") as f:
                if f.read().split()[0] == str(FLOCK):
                    return True
        except (OSError, IndexError):
            pass
        time.sleep(0.01)
    return False


def test_reset_demo_waits_for_a_set_that_holds_the_state(tmp_path):
    if FLOCK is None:
        pytest.skip("the flock system call's number on this machine is not known here")
    env = demo_env(tmp_path)
    assert demo("--demo", "set", "1", "rx", "1024", env=env).returncode == 0
    fresh = demo_receive_buffers(environment(machine="demo", extra={"XDG_STATE_HOME": "/dev/null/no-state"}))
    state = tmp_path / "velkor" / "demo-machine.json"
    with open(state) as held:
        # As a set does from reading the state to writing it back.
        fcntl.flock(held, fcntl.LOCK_EX)
        reset = subprocess.Popen([VELKORCTL, "--reset-demo"], env=env, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, text=True)
        assert waits_in_flock(reset), f"--reset-demo did not wait for the lock: {reset.communicate()}"
        # The set writes its machine back, as one does, and lets go.
        written = state.with_name(".demo-machine.json.W41t3d")
        written.write_text(state.read_text())
        os.rename(written, state)
    out, err = reset.communicate(timeout=60)
    assert reset.returncode == 0, err
    assert demo_receive_buffers(env) == fresh


def test_reset_demo_and_set_side_by_side_never_bring_the_old_state_back(tmp_path):
    env = demo_env(tmp_path)
    fresh = demo_receive_buffers(environment(machine="demo", extra={"XDG_STATE_HOME": "/dev/null/no-state"}))
    for _ in range(12):
        assert demo("--reset-demo", "set", "1", "rx", "1024", env=env).returncode == 0
        procs = [subprocess.Popen([VELKORCTL, *args], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                  text=True) for args in (["--demo", "set", "0", "rx", "512"], ["--reset-demo"])]
        for p in procs:
            _, err = p.communicate(timeout=60)
            assert p.returncode == 0, err
        # The reset came first, then the set, or the other way round; the
        # state from before both is gone either way.
        assert demo_receive_buffers(env) in ([512, *fresh[1:]], fresh)


# ------------------------------------------------------ advice for the cause

def test_a_full_disk_is_met_with_advice_to_free_space(tmp_path):
    full = tmp_path / "full"
    full.mkdir()
    script = f'mount -t tmpfs -o size=4k velkor-full "{full}" && exec "$@"'
    result = subprocess.run(["unshare", "-m", "sh", "-c", script, "sh", VELKORCTL, "--demo", "set", "0", "rx", "512"],
                            capture_output=True, text=True, env={**demo_env(full), "LC_ALL": "C.UTF-8"}, timeout=60)
    if "mount" in result.stderr or "unshare" in result.stderr:
        pytest.skip(f"no private mount namespace with a tmpfs here: {result.stderr.strip()}")
    assert result.returncode == 12, result.stderr
    assert "No space left on device" in result.stderr and "Free some space on the file system that holds" in result.stderr
    assert "--reset-demo" not in result.stderr


def _as_nobody():
    os.setgroups([])
    os.setgid(65534)
    os.setuid(65534)


def test_a_state_folder_that_cannot_be_made_is_met_with_advice_about_the_folder(tmp_path):
    if os.geteuid() != 0:
        pytest.skip("needs root, to run velkorctl as a user the test's folder is closed to")
    locked = tmp_path / "locked"
    locked.mkdir(mode=0o700)
    result = subprocess.run([VELKORCTL, "--demo", "set", "0", "rx", "512"], capture_output=True, text=True,
                            env=demo_env(locked), preexec_fn=_as_nobody, timeout=60)
    assert result.returncode == 12, result.stderr
    assert "Permission denied" in result.stderr and "must be yours and writable" in result.stderr
    assert "XDG_STATE_HOME" in result.stderr and "--reset-demo" not in result.stderr

