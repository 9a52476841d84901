"""The four packages as an administrator installs them: with apt, on a fresh
Debian 12 root that debootstrap makes (its minimal variant), which takes
from the archive only what they declare; velkorctl, the Python module and a
C program built with pkg-config then run there. Then removed, and installed
again over the single package velkor 1.0.2004.8201 they replace.

Environment: as test_deb.py. Needs root (debootstrap, chroot, mounts) and
the Debian archive this machine's apt uses; skipped without root.

The root shares this machine's network only for apt and for one read-only
velkorctl list, run as nobody without any capability; everything else runs
in a network namespace of its own. The test itself runs on this machine's
network without CAP_NET_ADMIN, which CTest's launcher gave up for it and
everything it runs.
"""

import json
import os
import re
import shutil
import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent))
import single_package  # noqa: E402
from common import PYTHON_PROBE, run  # noqa: E402

BUILD = Path(os.environ["VELKOR_BUILD_DIR"])
DEB_VERSION = os.environ["VELKOR_DEB_VERSION"]
VERSION = os.environ["VELKOR_VERSION"]
LIBDIR = "/usr/" + os.environ["VELKOR_LIBDIR"]
PACKAGES = ("libvelkor1", "libvelkor-dev", "velkorctl", "python3-velkor")
UNPRIVILEGED = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                "--inh-caps=-all", "--bounding-set=-all", "--no-new-privs"]

pytestmark = pytest.mark.skipif(os.geteuid() != 0, reason="debootstrap, chroot and mounts need root")


def debian_mirror():
    """The archive this machine's apt takes bookworm's main from, else
    debootstrap's own default."""
    answer = run("apt-get", "indextargets", "--format", "$(REPO_URI) $(RELEASE) $(COMPONENT) $(ORIGIN)",
                 "Created-By: Packages", check=False).stdout
    for uri, release, component, origin in (line.split() for line in answer.splitlines() if line.count(" ") == 3):
        if (release, component, origin) == ("bookworm", "main", "Debian"):
            return [uri]
    return []


def in_root(root, *command, network="private", check=True, **env):
    """command in root, with its own /proc, a read-only /sys and a clean
    environment, in a mount namespace of its own (and a network namespace
    of its own unless network is "host")."""
    mounts = ('mount -t proc proc "$0/proc" && mount -t sysfs -o ro sysfs "$0/sys" && '
              'mount -t devpts -o newinstance devpts "$0/dev/pts" && exec chroot "$0" "$@"')
    entries = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "HOME": "/root", "LC_ALL": "C.UTF-8",
               "DEBIAN_FRONTEND": "noninteractive", **env}
    unshare = ["unshare", "--mount", "--propagation", "private"] + (["--net"] if network != "host" else [])
    answer = run(*unshare, "--", "sh", "-c", mounts, root, "env", "-i",
                 *(f"{k}={v}" for k, v in entries.items()), *command, check=False)
    if check:
        assert answer.returncode == 0, f"{command} in the root: {answer.stdout}{answer.stderr}"
    return answer


def apt_install(root, *packages):
    return in_root(root, "apt-get", "install", "-y", "-q", "--no-install-recommends",
                   *(f"/tmp/debs/{p.name}" for p in packages), network="host")


def status(root, package):
    answer = in_root(root, "dpkg-query", "-W", "-f", "${Status} ${Version}", package, check=False)
    return answer.stdout if answer.returncode == 0 else "not-installed"


@pytest.fixture(scope="module")
def work(tmp_path_factory):
    folder = tmp_path_factory.mktemp("bookworm")
    yield folder
    shutil.rmtree(folder, ignore_errors=True)


@pytest.fixture(scope="module")
def debs(work):
    out = work / "out"
    run("cpack", "--config", BUILD / "CPackConfig.cmake", "-G", "DEB", "-B", out)
    made = {p: next(out.glob(f"{p}_{DEB_VERSION}_*.deb")) for p in PACKAGES}
    made["velkor"] = single_package.build(BUILD, out)
    return made


@pytest.fixture(scope="module")
def root(work, debs):
    folder = work / "root"
    # The archive's packages kept between runs in the build folder, as apt
    # keeps them; the root is made anew every time.
    cache = BUILD / "debootstrap-cache"
    cache.mkdir(exist_ok=True)
    made = run("debootstrap", "--variant=minbase", f"--cache-dir={cache}", "bookworm", folder, *debian_mirror(),
               check=False)
    assert made.returncode == 0, made.stdout[-3000:] + made.stderr
    (folder / "tmp/debs").mkdir()
    for package in debs.values():
        shutil.copy(package, folder / "tmp/debs")
    return folder


@pytest.fixture(scope="module")
def installed(root, debs):
    apt_install(root, *(debs[p] for p in PACKAGES))
    return root


def test_apt_installs_the_four_from_what_they_declare(installed):
    for package in PACKAGES:
        assert status(installed, package) == f"install ok installed {DEB_VERSION}"
    # The ldconfig trigger told the loader of the library.
    cache = in_root(installed, "ldconfig", "-p").stdout
    assert re.search(r"^\s+libVelkor\.so\.1 \(libc6,x86-64\) => \S+/libVelkor\.so\.1$", cache, re.M), cache


def demo_list(root):
    listed = json.loads(in_root(root, "velkorctl", "-j", "list", "--machine", "demo").stdout)
    return [[a["description"], a["macAddress"]] for a in listed["adapters"]]


def test_velkorctl_runs_there(installed):
    assert demo_list(installed)
    # This machine's adapters, read without any privilege: the same
    # interfaces as the build's own velkorctl sees here (their descriptions
    # differ, the root having no udev hardware database).
    there = in_root(installed, *UNPRIVILEGED, "velkorctl", "-j", "list", network="host", check=False)
    here = run(*UNPRIVILEGED, os.environ["VELKORCTL"], "-j", "list", check=False,
               env={"PATH": os.environ["PATH"], "HOME": "/nonexistent"})
    assert there.returncode == here.returncode, there.stderr + here.stderr
    if here.returncode == 0:
        def interfaces(answer):
            return [(a["netCfgInstanceId"], a["mac"]) for a in json.loads(answer.stdout)["adapters"]]
        assert interfaces(there) == interfaces(here)



def test_the_python_module_imports_there(installed):
    in_root(installed, "python3", "-c", "import velkor")
    seen = json.loads(in_root(installed, "python3", "-c", PYTHON_PROBE, VELKOR_MACHINE="demo").stdout)
    assert seen["module"] == "/usr/lib/python3/dist-packages/velkor/__init__.py"
    assert seen["library"] == "libVelkor.so.1"
    assert seen["mapped"] == [f"{LIBDIR}/libVelkor.so.{VERSION}", f"{LIBDIR}/velkor/libvelkor_standin.so"]
    assert seen["adapters"] == demo_list(installed)


def test_a_c_program_built_with_pkg_config_runs_there(installed, work):
    # Built here against the root's files alone: its pkg-config file, read
    # with the root as the system root, names its headers and its library.
    flags = run("pkg-config", "--cflags", "--libs", "velkor", env={
        "PATH": os.environ["PATH"], "PKG_CONFIG_SYSROOT_DIR": installed,
        "PKG_CONFIG_LIBDIR": f"{installed}{LIBDIR}/pkgconfig:{installed}/usr/share/pkgconfig"}).stdout.split()
    assert f"-I{installed}/usr/include" in flags and "-lVelkor" in flags, flags
    program = installed / "tmp/host"
    run(os.environ["VELKOR_C_COMPILER"], "-std=c11", "-Wall", "-Werror",
        Path(os.environ["VELKOR_CONSUMER"]) / "main.c", "-o", program, *flags)
    # It finds the library as any program does there: through the loader's
    # cache and folders, not a run path of its own.
    assert not re.search(r"\((RPATH|RUNPATH)\)", run("readelf", "--dynamic", program).stdout)
    traced = in_root(installed, "/tmp/host", LD_TRACE_LOADED_OBJECTS=1).stdout
    loaded = dict(re.findall(r"^\s+(\S+) => (\S+)", traced, re.M))
    assert os.path.realpath(installed / loaded["libVelkor.so.1"].lstrip("/")) == \
        str(installed / LIBDIR.lstrip("/") / f"libVelkor.so.{VERSION}"), traced
    printed = in_root(installed, "/tmp/host", VELKOR_MACHINE="demo").stdout
    assert printed.startswith(f"adapters: {len(demo_list(installed))}\n"), printed


def files_of(package):
    listing = run("dpkg-deb", "--contents", package).stdout.splitlines()
    return {line.split()[5].removeprefix(".") for line in listing if not line.startswith("d")}


def test_purged_they_leave_nothing_and_over_velkor_they_upgrade_it(installed, debs):
    ours = set().union(*(files_of(debs[p]) for p in PACKAGES))
    in_root(installed, "apt-get", "purge", "-y", "-q", *PACKAGES, network="host")
    assert [f for f in sorted(ours) if os.path.lexists(installed / f.lstrip("/"))] == []
    # The byte code the module's postinst made goes with it.
    assert not (installed / "usr/lib/python3/dist-packages/velkor").exists()
    assert "libVelkor" not in in_root(installed, "ldconfig", "-p").stdout

    apt_install(installed, debs["velkor"])
    assert status(installed, "velkor") == "install ok installed 1.0.2004.8201"
    assert (installed / "usr/lib/python3/dist-packages/velkor/__pycache__").is_dir()
    apt_install(installed, *(debs[p] for p in PACKAGES))
    assert not status(installed, "velkor").startswith("install ok installed")
    for package in PACKAGES:
        assert status(installed, package) == f"install ok installed {DEB_VERSION}"
    # Every file is the new packages' now; what velkor alone had is gone.
    owners = {}
    for line in in_root(installed, "dpkg", "-S", *sorted(ours)).stdout.splitlines():
        names, path = line.split(": ", 1)
        owners[path] = names
    assert {path: owners.get(path) for path in ours if owners.get(path) not in PACKAGES} == {}
    gone = files_of(debs["velkor"]) - ours
    assert gone and [f for f in sorted(gone) if os.path.lexists(installed / f.lstrip("/"))] == []
    assert demo_list(installed)
    in_root(installed, "python3", "-c", "import velkor")
