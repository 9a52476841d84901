"""The archive's Python wheel and package sources, as a Windows user has them:

    check_wheel.py ARCHIVE_TOP VERSION

The wheel is tagged py3-none-win_amd64 and holds the package and the
archive's own Velkor.dll and VelkorProperties.dll, each as its RECORD says; pip installs it for
win_amd64 with no index; and building a wheel from the archive's
bindings/python, as a user would, leaves that folder as it was.
"""

import base64
import hashlib
import os
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path


def fail(text):
    sys.exit(f"check_wheel.py: {text}")


def pip(*arguments, cwd=None):
    env = {k: v for k, v in os.environ.items() if not k.lower().endswith("_proxy")}
    # Anything fetched would fail: no index, and a proxy that answers nothing.
    env.update(PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1", http_proxy="http://127.0.0.1:9",
               https_proxy="http://127.0.0.1:9")
    done = subprocess.run([sys.executable, "-m", "pip", *arguments], cwd=cwd, env=env, capture_output=True, text=True)
    if done.returncode != 0:
        fail(f"pip {' '.join(arguments)} failed:\n{done.stdout}{done.stderr}")


def tree(folder):
    return sorted((str(p.relative_to(folder)), p.stat().st_size) for p in folder.rglob("*"))


def main(top, version):
    top = Path(top)
    dist_info = f"Velkor-{version}.dist-info"
    wheel = top / "bindings" / "python" / f"Velkor-{version}-py3-none-win_amd64.whl"
    if not wheel.is_file():
        fail(f"no {wheel.name} in bindings/python: {sorted(p.name for p in wheel.parent.iterdir())}")
    module = (top / "bin" / "Velkor.dll").read_bytes()
    companion = (top / "bin" / "VelkorProperties.dll").read_bytes()
    with zipfile.ZipFile(wheel) as archive:
        names = set(archive.namelist())
        expected = {"velkor/__init__.py", "velkor/Velkor.dll", "velkor/VelkorProperties.dll", f"{dist_info}/METADATA",
                    f"{dist_info}/WHEEL",
                    f"{dist_info}/top_level.txt", f"{dist_info}/RECORD"}
        if names != expected:
            fail(f"the wheel holds {sorted(names)}, not {sorted(expected)}")
        meta = archive.read(f"{dist_info}/WHEEL").decode().splitlines()
        if "Tag: py3-none-win_amd64" not in meta or "Root-Is-Purelib: false" not in meta:
            fail(f"the wheel's WHEEL file says {meta}")
        if "64-bit Python" not in archive.read(f"{dist_info}/METADATA").decode():
            fail("the wheel's METADATA does not say it needs a 64-bit Python")
        if archive.read("velkor/Velkor.dll") != module:
            fail("the wheel's Velkor.dll is not the archive's bin/Velkor.dll")
        if archive.read("velkor/VelkorProperties.dll") != companion:
            fail("the wheel's VelkorProperties.dll is not the archive's bin/VelkorProperties.dll")
        if archive.read("velkor/__init__.py") != (top / "bindings/python/velkor/__init__.py").read_bytes():
            fail("the wheel's package is not the archive's bindings/python/velkor")
        for line in archive.read(f"{dist_info}/RECORD").decode().splitlines():
            name, digest, _ = line.rsplit(",", 2)
            if name != f"{dist_info}/RECORD":
                expected_digest = base64.urlsafe_b64encode(hashlib.sha256(archive.read(name)).digest())
                if digest != "sha256=" + expected_digest.rstrip(b"=").decode():
                    fail(f"RECORD's hash of {name} does not match")

    with tempfile.TemporaryDirectory() as scratch:
        scratch = Path(scratch)
        # What pip on 64-bit Windows would take: the wheel for win_amd64.
        pip("install", "--quiet", "--no-deps", "--only-binary=:all:", "--platform", "win_amd64",
            "--target", str(scratch / "site"), str(wheel))
        for name, shipped in (("Velkor.dll", module), ("VelkorProperties.dll", companion)):
            if (scratch / "site" / "velkor" / name).read_bytes() != shipped:
                fail(f"the installed package lacks the archive's {name}")
        source = top / "bindings" / "python"
        before = tree(top)
        pip("wheel", "--quiet", "--no-build-isolation", "--no-deps", "-w", str(scratch / "dist"), str(source),
            cwd=source)
        after = tree(top)
        if after != before:
            fail(f"building from bindings/python left behind: {sorted(set(after) - set(before))}")
        built = sorted(p.name for p in (scratch / "dist").iterdir())
        if built != [wheel.name]:
            fail(f"building from bindings/python made {built}, not {wheel.name}")
    print(f"{wheel.name}: tagged, whole, installed offline; building from bindings/python leaves it as it was")


if __name__ == "__main__":
    main(*sys.argv[1:])
