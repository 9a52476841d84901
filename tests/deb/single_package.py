"""The single package velkor 1.0.2004.8201, which the four packages replace,
made again from a build of today's sources: the files `cmake --install`
installs, stripped, plus the copyright file, changelog, README, notices and
lintian overrides it had under /usr/share, with its control fields, shlibs
file, trigger and maintainer scripts as they were (velkor-1.0.2004.8201/).
What an upgrade meets is all there: the package's name and version, every
path it owned and the scripts dpkg runs as it goes; only the code inside
the files is today's.

    python3 tests/deb/single_package.py BUILD_DIR OUT_DIR   (prints the package's path)
"""

import gzip
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent / "velkor-1.0.2004.8201"
NAME = "velkor_1.0.2004.8201_amd64.deb"


def build(build_dir, out_dir):
    build_dir, out_dir = Path(build_dir), Path(out_dir)
    out_dir.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory(dir=out_dir) as scratch:
        stage = Path(scratch) / "stage"
        subprocess.run(["cmake", "--install", build_dir, "--prefix", "/usr", "--strip"], check=True,
                       capture_output=True, env={**os.environ, "DESTDIR": str(stage)})
        docs = stage / "usr/share/doc/velkor"
        shutil.copy(build_dir / "debian/copyright", docs / "copyright")
        shutil.copy(build_dir / "debian/README", docs / "README")
        shutil.copy(build_dir / "package/THIRD-PARTY-NOTICES.txt", docs / "THIRD-PARTY-NOTICES.txt")
        (docs / "changelog.gz").write_bytes(gzip.compress((HERE / "changelog").read_bytes(), 9, mtime=0))
        overrides = stage / "usr/share/lintian/overrides"
        overrides.mkdir(parents=True)
        shutil.copy(HERE / "lintian-overrides", overrides / "velkor")

        control = stage / "DEBIAN"
        control.mkdir()
        for name in ("control", "shlibs", "triggers", "postinst", "prerm", "postrm"):
            shutil.copy(HERE / name, control / name)
        sums = []
        for path in sorted(stage.rglob("*")):
            if path.is_file() and not path.is_symlink() and control not in path.parents:
                sums.append(f"{hashlib.md5(path.read_bytes()).hexdigest()}  {path.relative_to(stage)}\n")
        (control / "md5sums").write_text("".join(sums))
        # Folders and control files as dpkg-deb wants them, whatever the
        # umask and the checkout made of them; cmake --install set the rest.
        for path in [stage, *stage.rglob("*")]:
            if path.is_dir() and not path.is_symlink():
                path.chmod(0o755)
        for path in control.iterdir():
            path.chmod(0o755 if path.name in ("postinst", "prerm", "postrm") else 0o644)
        package = out_dir / NAME
        subprocess.run(["dpkg-deb", "--root-owner-group", "-Zgzip", "--build", stage, package], check=True,
                       capture_output=True)
    return package


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    print(build(sys.argv[1], sys.argv[2]))
