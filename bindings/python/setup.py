"""The wheel's platform, and a build that writes nothing beside the sources.

The package carries the library when a copy is put into velkor/ (the release
archive's carries Velkor.dll); the wheel is then tagged for that library's
platform, py3-none-win_amd64 or py3-none-linux_x86_64, since the Python code
runs on any Python 3 but the module only on that platform. Without a copy it is
py3-none-any, and the package finds the library through VELKOR_LIBRARY or the
system's loader.

    /usr/bin/python3 -m pip wheel --no-build-isolation --no-deps --no-index -w DIST .

The build and egg-info folders go to a temporary folder, removed at the end,
so that building from a read-only or shared copy (the unpacked archive)
leaves it as it was.
"""

import atexit
import os
import shutil
import tempfile

from setuptools import Distribution, setup

try:
    from setuptools.command.bdist_wheel import bdist_wheel
except ImportError:  # setuptools before 70: the wheel package has it
    from wheel.bdist_wheel import bdist_wheel

HERE = os.path.dirname(os.path.abspath(__file__))
# Both are x86-64 builds: the project makes no other.
PLATFORMS = {"Velkor.dll": "win_amd64", "libVelkor.so": "linux_x86_64"}


def carried_platform():
    found = [tag for name, tag in PLATFORMS.items() if os.path.isfile(os.path.join(HERE, "velkor", name))]
    if len(found) > 1:
        raise SystemExit("velkor/ holds both Velkor.dll and libVelkor.so; a wheel carries one platform's library")
    return found[0] if found else None


class PlatformDistribution(Distribution):
    # A module of a platform's own: the files go to platlib, at the wheel's root.
    def has_ext_modules(self):
        return carried_platform() is not None


class PlatformWheel(bdist_wheel):
    def get_tag(self):
        # Any Python 3 (ctypes), no ABI, the library's platform.
        platform = carried_platform()
        return ("py3", "none", platform) if platform else super().get_tag()


scratch = tempfile.mkdtemp(prefix="velkor-build-")
atexit.register(shutil.rmtree, scratch, True)

setup(
    distclass=PlatformDistribution,
    cmdclass={"bdist_wheel": PlatformWheel},
    options={"build": {"build_base": os.path.join(scratch, "build")}, "egg_info": {"egg_base": scratch}},
)
