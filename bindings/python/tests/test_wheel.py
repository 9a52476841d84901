"""The wheel the native build makes (VELKOR_WHEEL): its tag, what it holds,
an offline install of it, and a build from the sources that leaves them as
they were.

Environment: VELKOR_WHEEL, VELKOR_WHEEL_PYTHON (the Python with pip,
setuptools and wheel that built it), VELKOR_LIBRARY, VELKOR_DEMO_MACHINE.
"""

import base64
import hashlib
import os
import shutil
import subprocess
import sys
import zipfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
PACKAGE = HERE.parent
VERSION = "1.0.2004.8201"
DIST_INFO = f"Velkor-{VERSION}.dist-info"


def offline(*arguments, **kwargs):
    # No index and no proxy: anything fetched would fail.
    env = {k: v for k, v in os.environ.items() if not k.lower().endswith("_proxy")}
    env.update(PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1", https_proxy="http://127.0.0.1:9",
               http_proxy="http://127.0.0.1:9")
    return subprocess.run([os.environ["VELKOR_WHEEL_PYTHON"], "-m", "pip", *arguments], env=env, check=True,
                          capture_output=True, text=True, **kwargs)


def test_the_wheel_is_tagged_for_the_library_it_carries():
    wheel = Path(os.environ["VELKOR_WHEEL"])
    assert wheel.name == f"Velkor-{VERSION}-py3-none-linux_x86_64.whl"
    with zipfile.ZipFile(wheel) as archive:
        names = set(archive.namelist())
        assert names == {"velkor/__init__.py", "velkor/libVelkor.so", f"{DIST_INFO}/METADATA",
                         f"{DIST_INFO}/WHEEL", f"{DIST_INFO}/top_level.txt", f"{DIST_INFO}/RECORD"}
        meta = archive.read(f"{DIST_INFO}/WHEEL").decode().splitlines()
        assert "Tag: py3-none-linux_x86_64" in meta and "Root-Is-Purelib: false" in meta
        metadata = archive.read(f"{DIST_INFO}/METADATA").decode()
        assert "Requires-Python: >=3.8" in metadata and "64-bit Python" in metadata
        assert archive.read("velkor/libVelkor.so") == Path(os.environ["VELKOR_LIBRARY"]).read_bytes()
        assert archive.read("velkor/__init__.py") == (PACKAGE / "velkor" / "__init__.py").read_bytes()
        # Every file is in RECORD with the hash of what the wheel holds.
        for line in archive.read(f"{DIST_INFO}/RECORD").decode().splitlines():
            name, digest, _ = line.rsplit(",", 2)
            if name.endswith("RECORD"):
                continue
            expected = base64.urlsafe_b64encode(hashlib.sha256(archive.read(name)).digest()).rstrip(b"=").decode()
            assert digest == f"sha256={expected}", name


def test_it_installs_offline_and_loads_the_library_inside(tmp_path):
    target = tmp_path / "site"
    offline("install", "--quiet", "--no-deps", "--target", str(target), os.environ["VELKOR_WHEEL"])
    env = {k: v for k, v in os.environ.items() if k != "VELKOR_LIBRARY"}
    env["VELKOR_MACHINE"] = str(shutil.copy(os.environ["VELKOR_DEMO_MACHINE"], tmp_path / "machine.json"))
    out = subprocess.run([sys.executable, "-c", "import velkor; v = velkor.load(); print(v.path); "
                          "print(*[a.description for a in v.adapters()], sep='\\n')"],
                         cwd=target, env=env, check=True, capture_output=True, text=True).stdout.splitlines()
    assert out == [str(target / "velkor" / "libVelkor.so"), "Intel(R) Ethernet Connection (7) I219-LM",
                   "Marvell Yukon 88E8057 PCI-E Gigabit Ethernet Controller", ""]


def _tree(folder):
    return sorted((str(p.relative_to(folder)), p.stat().st_mtime_ns) for p in folder.rglob("*"))


def test_building_from_the_sources_leaves_them_as_they_were(tmp_path):
    source = tmp_path / "source"
    shutil.copytree(PACKAGE, source, ignore=shutil.ignore_patterns("tests", "__pycache__"))
    shutil.copy(os.environ["VELKOR_LIBRARY"], source / "velkor" / "libVelkor.so")
    before = _tree(source)
    offline("wheel", "--quiet", "--no-build-isolation", "--no-deps", "-w", str(tmp_path / "dist"), ".", cwd=source)
    assert _tree(source) == before
    assert [p.name for p in (tmp_path / "dist").iterdir()] == [f"Velkor-{VERSION}-py3-none-linux_x86_64.whl"]
    # Without a library inside, the wheel is for any platform.
    (source / "velkor" / "libVelkor.so").unlink()
    offline("wheel", "--quiet", "--no-build-isolation", "--no-deps", "-w", str(tmp_path / "pure"), ".", cwd=source)
    assert [p.name for p in (tmp_path / "pure").iterdir()] == [f"Velkor-{VERSION}-py3-none-any.whl"]
