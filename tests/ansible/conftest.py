import os
import shutil
import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent))

import fleet  # noqa: E402


@pytest.fixture(scope="module")
def velkorctl():
    program = os.environ.get("VELKORCTL", "")
    if not program:
        pytest.skip("VELKORCTL names the velkorctl the hosts run")
    return program


@pytest.fixture(scope="module")
def collections(tmp_path_factory):
    """The collection built from ansible/ and installed offline from its
    tarball: (tarball, the collections folder)."""
    # Built and documented without ssh: only the fleet needs it.
    for program in ("ansible-galaxy", "ansible-doc"):
        if not shutil.which(program):
            pytest.skip(f"{program} is not installed (scripts/setup.sh installs ansible-core)")
    folder = tmp_path_factory.mktemp("collection")
    return fleet.build_collection(folder), folder / "collections"


@pytest.fixture(scope="module")
def hosts(tmp_path_factory, velkorctl):
    """The twenty hosts, with the collection installed for their Ansible."""
    folder = tmp_path_factory.mktemp("fleet")
    try:
        made = fleet.Fleet(folder, velkorctl)
    except fleet.Unavailable as e:
        pytest.skip(str(e))
    try:
        fleet.build_collection(folder)
        yield made
    finally:
        made.close()
