"""The commands README.md and docs/ give name this source tree as it is: the
scripts and files they run exist, and the Debian package they install is of
the project's version. (What the commands do is checked where they are run:
the tests that read their blocks.)"""

import re
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
PAGES = [ROOT / "README.md", *sorted((ROOT / "docs").glob("*.md"))]
# A path of the tree as a command names it: relative, of a known kind.
TREE_PATH = re.compile(r"(?<![\w/$.~-])((?:scripts|bench|fuzz|cmake|tests|tools|bindings|platform|docs|ansible)/[\w./-]+"
                       r"\.(?:sh|py|json|md|cmake|c|cs|yml))\b")


def shell_blocks(page):
    return re.findall(r"^```(?:sh|bash)\n(.*?)^```", page.read_text(), re.S | re.M)


@pytest.mark.parametrize("page", PAGES, ids=lambda p: str(p.relative_to(ROOT)))
def test_the_files_commands_name_exist(page):
    named = {m for block in shell_blocks(page) for m in TREE_PATH.findall(block)}
    assert [n for n in sorted(named) if not (ROOT / n).exists()] == []


def test_the_packages_installed_are_this_version():
    # The project's version with the Debian revision of the changelog's
    # newest entry, which the packages take theirs from.
    version = re.search(r"project\(Velkor VERSION ([\d.]+)", (ROOT / "CMakeLists.txt").read_text()).group(1)
    newest = re.match(r"velkor \(([^)]+)\) ", (ROOT / "cmake/debian/changelog").read_text()).group(1)
    assert newest.startswith(version + "-")
    architecture = {"velkorctl": "amd64", "libvelkor1": "amd64", "libvelkor-dev": "amd64", "python3-velkor": "all"}
    named = {m for page in PAGES for block in shell_blocks(page)
             for m in re.findall(r"\b([\w.+-]*velkor[\w.+-]*)_([^_\s/]+)_(\w+)\.deb", block)}
    assert named and named <= {(package, newest, arch) for package, arch in architecture.items()}, named
