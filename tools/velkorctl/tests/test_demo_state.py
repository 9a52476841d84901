"""The demo machine's state is the effective user's own file: velkorctl reads
and writes it only when neither it nor its folders are a link, another
user's, or writable by others; a folder above must be the user's or root's
and writable by nobody else unless it is sticky. Otherwise it refuses (exit
12) with the place and the reason, writing nothing anywhere, however it was
led there (a link planted in place of the file or a folder, a HOME of
another user's as sudo -E keeps it).

Most cases need root, to make files of another user's (nobody) as a user
would leave them for root to meet.
"""

import grp
import json
import os
import pathlib
import pwd
import stat
import subprocess
import tempfile

import pytest

from velkorctl_env import environment

VELKORCTL = os.environ.get("VELKORCTL", "velkorctl")
NOBODY = 65534
ROOT_ONLY = pytest.mark.skipif(os.geteuid() != 0, reason="needs root, to leave files of another user's")


def private_group():
    """Whether the process's group is its user's private one."""
    name = pwd.getpwuid(os.geteuid()).pw_name
    try:
        group = grp.getgrgid(os.getegid())
    except KeyError:
        return False
    return group.gr_name == name and not set(group.gr_mem) - {name}


def velkorctl(*args, env):
    return subprocess.run([VELKORCTL, *args], capture_output=True, text=True, timeout=60,
                          env=environment(machine=None, extra={"LC_ALL": "C.UTF-8", **env}))


def state_home(tmp_path):
    """XDG_STATE_HOME of the test's, under a folder of its own (0700)."""
    folder = tmp_path / "state"
    folder.mkdir(mode=0o700)
    return folder


def demo_state(tmp_path):
    """A state file as velkorctl made it, and its environment."""
    home = state_home(tmp_path)
    env = {"XDG_STATE_HOME": str(home)}
    assert velkorctl("--demo", "set", "0", "rx", "512", env=env).returncode == 0
    return home / "velkor" / "demo-machine.json", env


def planted_link(tmp_path):
    state, env = demo_state(tmp_path)
    state.unlink()
    state.symlink_to(tmp_path / "victim")
    return env, "demo-machine.json is a symbolic link"


def folder_link(tmp_path):
    home = state_home(tmp_path)
    (tmp_path / "elsewhere").mkdir(mode=0o700)
    (home / "velkor").symlink_to(tmp_path / "elsewhere")
    return {"XDG_STATE_HOME": str(home)}, "velkor is a symbolic link"


def home_link(tmp_path):
    # ~/.local a link: below HOME, nothing is followed.
    home = tmp_path / "home"
    home.mkdir(mode=0o700)
    (tmp_path / "elsewhere").mkdir(mode=0o700)
    (home / ".local").symlink_to(tmp_path / "elsewhere")
    return {"HOME": str(home), "XDG_STATE_HOME": ""}, ".local is a symbolic link"


def writable_folder(tmp_path):
    state, env = demo_state(tmp_path)
    state.parent.chmod(0o777)
    return env, "velkor can be written by other users (mode 0777)"


def writable_file(tmp_path):
    state, env = demo_state(tmp_path)
    state.chmod(0o646)
    return env, "demo-machine.json can be written by other users (mode 0646)"


def writable_above(tmp_path):
    home = state_home(tmp_path)
    tmp_path.chmod(0o777)
    return {"XDG_STATE_HOME": str(home)}, f"{tmp_path} can be written by other users (mode 0777)"


def users_folder(tmp_path):
    state, env = demo_state(tmp_path)
    os.chown(state.parent, NOBODY, NOBODY)
    return env, "velkor belongs to nobody, not to root, who runs velkorctl"


def users_file(tmp_path):
    state, env = demo_state(tmp_path)
    os.chown(state, NOBODY, NOBODY)
    return env, "demo-machine.json belongs to nobody, not to root"


def users_home(tmp_path):
    # root with a user's HOME (sudo -E, su without -): the user owns it.
    home = tmp_path / "home"
    home.mkdir(mode=0o755)
    os.chown(home, NOBODY, NOBODY)
    return {"HOME": str(home), "XDG_STATE_HOME": ""}, f"{home} belongs to nobody, not to root"


def users_folder_above(tmp_path):
    above = tmp_path / "user"
    above.mkdir(mode=0o755)
    (above / "state").mkdir(mode=0o700)
    os.chown(above, NOBODY, NOBODY)
    return {"XDG_STATE_HOME": str(above / "state")}, f"{above} belongs to nobody"


@pytest.mark.parametrize("planted", [
    planted_link, folder_link, home_link, writable_folder, writable_file, writable_above,
    pytest.param(users_folder, marks=ROOT_ONLY), pytest.param(users_file, marks=ROOT_ONLY),
    pytest.param(users_home, marks=ROOT_ONLY), pytest.param(users_folder_above, marks=ROOT_ONLY),
])
@pytest.mark.parametrize("args", [["--demo", "set", "0", "rx", "264"], ["--reset-demo"], ["--demo", "-j", "list"]])
def test_a_state_that_is_not_the_users_own_is_refused_and_nothing_is_written(tmp_path, planted, args):
    victim = tmp_path / "victim"
    victim.write_text("SECRET of another file\n")
    env, reason = planted(tmp_path)
    before = sorted((str(p), p.lstat().st_mtime_ns) for p in tmp_path.rglob("*"))
    result = velkorctl(*args, env=env)
    assert result.returncode == 12, result.stdout + result.stderr
    first = result.stderr.splitlines()[0]
    assert first.startswith("velkorctl: cannot use the demo machine's saved state: ") and reason in first, first
    assert len(result.stderr.splitlines()) > 1, "no advice"
    assert "SECRET" not in result.stdout + result.stderr and victim.read_text() == "SECRET of another file\n"
    assert sorted((str(p), p.lstat().st_mtime_ns) for p in tmp_path.rglob("*")) == before


def test_what_is_the_users_own_is_used_a_sticky_folder_above_and_a_private_groups_write_permission_included(
        tmp_path):
    # /tmp-like: anyone may write, nobody may rename what is another's.
    sticky = tmp_path / "sticky"
    sticky.mkdir()
    sticky.chmod(0o1777)
    home = sticky / "state"
    home.mkdir(mode=0o700)
    env = {"XDG_STATE_HOME": str(home)}
    assert velkorctl("--demo", "set", "0", "rx", "264", env=env).returncode == 0
    state = home / "velkor" / "demo-machine.json"
    assert stat.S_IMODE(state.stat().st_mode) == 0o600 and stat.S_IMODE(state.parent.stat().st_mode) == 0o700
    # As a umask of 002 leaves them, where the group is the user's own.
    if private_group():
        state.chmod(0o664)
        state.parent.chmod(0o775)
    listed = velkorctl("--demo", "-j", "list", env=env)
    assert listed.returncode == 0, listed.stderr
    assert json.loads(listed.stdout)["adapters"][0]["receiveBuffers"]["current"] == 264


@pytest.fixture
def shared():
    """A folder every user can reach (pytest's own are root's alone)."""
    with tempfile.TemporaryDirectory(prefix="velkorctl-") as folder:
        os.chmod(folder, 0o755)
        yield pathlib.Path(folder)


@ROOT_ONLY
def test_a_set_user_id_velkorctl_takes_no_machine_and_no_state_folder_from_its_caller(shared):
    # A set-user-ID copy, a file only root may read and a state folder of
    # the caller's.
    program = shared / "velkorctl"
    program.write_bytes(open(VELKORCTL, "rb").read())
    program.chmod(0o4755)
    secret = shared / "secret.json"
    secret.write_text('{"SECRET-of-root": 1}\n')
    secret.chmod(0o600)
    state = shared / "state"
    state.mkdir()
    os.chown(state, NOBODY, NOBODY)
    env = environment(machine=str(secret), extra={"XDG_STATE_HOME": str(state), "HOME": str(state),
                                                   "LC_ALL": "C.UTF-8"})

    def as_nobody():
        os.setgroups([])
        os.setresgid(NOBODY, NOBODY, NOBODY)
        os.setresuid(NOBODY, NOBODY, NOBODY)

    def run(*args):
        return subprocess.run([str(program), *args], capture_output=True, text=True, timeout=60, env=env,
                              preexec_fn=as_nobody)

    listed = run("-j", "list")
    if "Operation not permitted" in listed.stderr or "nosuid" in listed.stderr:
        pytest.skip(f"no set-user-ID program runs here: {listed.stderr.strip()}")
    assert listed.returncode == 0 and "SECRET" not in listed.stdout + listed.stderr, listed.stderr
    assert "VELKOR_MACHINE" not in listed.stderr
    changed = run("--demo", "set", "0", "rx", "264")
    assert changed.returncode == 0, changed.stderr
    assert "The demo machine forgets this change when velkorctl ends" in changed.stdout
    assert list(state.iterdir()) == []
