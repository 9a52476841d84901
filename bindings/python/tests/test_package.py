"""The binding as a package: where it finds the library, pip installing it,
and the examples of the README and docs/windows.md run as written.

Environment: VELKOR_LIBRARY (libVelkor.so, built without sanitizers) and
VELKOR_DEMO_MACHINE.
"""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

HERE = Path(__file__).resolve().parent
PACKAGE = HERE.parent
ROOT = PACKAGE.parents[1]

# Prints where the library came from, or the error's text.
PROBE = """
import velkor
try:
    print(velkor.load().path)
except velkor.LibraryNotFoundError as e:
    print("error:", e)
"""


def probe_lines(folder, program, env):
    return subprocess.run([sys.executable, "-c", program], cwd=folder, env=env, check=True,
                          capture_output=True, text=True).stdout.split("\n")[:-1]


def probe(folder, env):
    return "\n".join(probe_lines(folder, PROBE, env))


@pytest.fixture
def copy(tmp_path):
    """A copy of the package in a folder of its own."""
    shutil.copytree(PACKAGE / "velkor", tmp_path / "velkor", ignore=shutil.ignore_patterns("__pycache__"))
    return tmp_path


def environment(**entries):
    env = {k: v for k, v in os.environ.items() if k not in ("VELKOR_LIBRARY", "VELKOR_MACHINE")}
    env.update(entries)
    return env


def test_the_library_beside_the_package_comes_first(copy):
    beside = copy / "velkor" / "libVelkor.so"
    shutil.copy(os.environ["VELKOR_LIBRARY"], beside)
    assert probe(copy, environment(VELKOR_LIBRARY=os.environ["VELKOR_LIBRARY"])) == str(beside)


def test_then_the_file_velkor_library_names(copy):
    assert probe(copy, environment(VELKOR_LIBRARY=os.environ["VELKOR_LIBRARY"])) == os.environ["VELKOR_LIBRARY"]


def test_else_the_soname_through_the_systems_loader(copy):
    # As installed: the loader's folders (here LD_LIBRARY_PATH) hold libVelkor.so.1.
    folder = copy / "lib"
    folder.mkdir()
    os.symlink(os.environ["VELKOR_LIBRARY"], folder / "libVelkor.so.1")
    real = os.path.realpath(os.environ["VELKOR_LIBRARY"])
    mapped = PROBE + f"print(any(line.rstrip().endswith({real!r}) for line in open('/proc/self/maps')))"
    assert probe_lines(copy, mapped, environment(LD_LIBRARY_PATH=str(folder))) == ["libVelkor.so.1", "True"]


def test_else_an_error_says_where_it_looked_and_what_to_set(copy):
    if subprocess.run([sys.executable, "-c", "import ctypes; ctypes.CDLL('libVelkor.so.1')"],
                      env=environment(LD_LIBRARY_PATH=""), capture_output=True).returncode == 0:
        pytest.skip("the system's loader finds a libVelkor.so.1 installed on this machine")
    text = probe(copy, environment(LD_LIBRARY_PATH=""))
    assert text.startswith("error: ")
    assert str(copy / "velkor" / "libVelkor.so") in text and "set VELKOR_LIBRARY" in text
    assert "does not load libVelkor.so.1 (libVelkor.so.1: cannot open shared object file" in text
    missing = copy / "nowhere" / "libVelkor.so"
    text = probe(copy, environment(VELKOR_LIBRARY=str(missing)))
    assert str(missing) in text and "not a file" in text


def test_pip_installs_the_package_with_the_library_inside(tmp_path):
    # Built from a copy: a build in place leaves build/ and *.egg-info behind.
    source = tmp_path / "source"
    shutil.copytree(PACKAGE, source, ignore=shutil.ignore_patterns("tests", "__pycache__", "CMakeLists.txt"))
    shutil.copy(os.environ["VELKOR_LIBRARY"], source / "velkor" / "libVelkor.so")
    target = tmp_path / "site"
    subprocess.run([sys.executable, "-m", "pip", "install", "--quiet", "--no-build-isolation", "--no-deps",
                    "--no-index", "--target", str(target), str(source)], check=True)
    assert probe(target, environment()) == str(target / "velkor" / "libVelkor.so")


def python_section():
    text = (ROOT / "docs" / "windows.md").read_text()
    return re.search(r"\n## Python\n(.*?)(?=\n## )", text, re.S).group(1)


def test_the_quick_start_as_written():
    """The README's quick start and the archive's part of docs/windows.md
    show the same lines, which list the demo machine."""
    readme = (ROOT / "README.md").read_text()
    quick = re.search(r"\n### A Windows host program\n.*?```python\n(.*?)```", readme, re.S).group(1)
    assert quick in re.findall(r"```python\n(.*?)```", python_section(), re.S)
    result = subprocess.run([sys.executable, "-c", quick], check=True, capture_output=True, text=True,
                            env=environment(PYTHONPATH=str(PACKAGE), VELKOR_LIBRARY=os.environ["VELKOR_LIBRARY"],
                                            VELKOR_MACHINE=os.environ["VELKOR_DEMO_MACHINE"]))
    assert result.stdout.splitlines() == [
        "0 Intel(R) Ethernet Connection (7) I219-LM 8C-EC-4B-5A-2E-91",
        "1 Marvell Yukon 88E8057 PCI-E Gigabit Ethernet Controller 00-1F-C6-3B-9A-52",
        "2  ",
    ]


def test_the_readme_example_as_written():
    section = python_section()
    example = (PACKAGE / "examples" / "list_adapters.py").read_text()
    assert example in re.findall(r"```python\n(.*?)```", section, re.S)
    command = re.search(r"```sh\n(?:.*\n)*?(PYTHONPATH=.*)\n", section).group(1)
    # After the README's build step, which made the library this test has.
    assert (ROOT / "build" / "hosts" / "libVelkor.so").samefile(os.environ["VELKOR_LIBRARY"])
    def run(**env):
        return subprocess.run(["sh", "-c", command], cwd=ROOT, check=True, capture_output=True, text=True,
                              env=environment(**env)).stdout.splitlines()

    # On whatever machine the library runs on by default: a count, a line per
    # adapter, and the refusal of the index past the last.
    lines = run()
    count = int(re.fullmatch(r"(\d+) wired adapters", lines[0]).group(1))
    assert len(lines) == count + 2 and lines[-1] == "NIC_ERR_INDEX - there is no adapter at that index"
    assert run(VELKOR_MACHINE=os.environ["VELKOR_DEMO_MACHINE"]) == [
        "3 wired adapters",
        "0: Intel(R) Ethernet Connection (7) I219-LM 8C-EC-4B-5A-2E-91 connected=True enabled=True rx=256 (80..2048)",
        "1: Marvell Yukon 88E8057 PCI-E Gigabit Ethernet Controller 00-1F-C6-3B-9A-52 connected=False enabled=True"
        " rx=512 (128..1024)",
        "2: (not in the adapter table) - connected=False enabled=False rx=-",
        "NIC_ERR_INDEX - there is no adapter at that index",
    ]


def test_a_32_bit_python_is_refused_at_import(copy):
    # As a 32-bit interpreter would report itself.
    program = "import sys; sys.maxsize = 2 ** 31 - 1\ntry:\n    import velkor\nexcept ImportError as e:\n    print(e)\n"
    text = probe_lines(copy, program, environment())
    assert len(text) == 1 and text[0].startswith("velkor needs a 64-bit Python: Velkor.dll is a 64-bit module")
