"""The README's C and CMake examples are the code the hosts' tests build:
word for word in tests/msvc/host.c (built and run under Wine by
windows.msvc_host and windows.archive) and in the consumer project (built
here by package.consumer and against the archive by windows.archive)."""

import re
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]


def block(heading, language):
    readme = (ROOT / "README.md").read_text()
    section = re.search(rf"\n## {re.escape(heading)}\n(.*?)(?=\n## )", readme, re.S).group(1)
    return re.search(rf"```{language}\n(.*?)```", section, re.S).group(1)


def test_the_visual_studio_example_is_the_msvc_hosts_code():
    host = (ROOT / "tests" / "msvc" / "host.c").read_text()
    between = re.search(r"/\* README:begin \*/\n(.*?)/\* README:end \*/\n", host, re.S).group(1)
    assert block("Using Velkor from C or C++ with Visual Studio", "c") == between


def test_the_cmake_lines_are_the_consumers():
    consumer = (ROOT / "tests" / "package" / "consumer" / "CMakeLists.txt").read_text()
    assert block("Using Velkor from CMake", "cmake") in consumer
