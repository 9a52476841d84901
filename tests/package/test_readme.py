"""The C and CMake examples of the README's quick start and of docs/windows.md
are the code the hosts' tests build: word for word in tests/msvc/host.c
(built and run under Wine by windows.msvc_host and windows.archive) and in
the consumer project (built here by package.consumer and against the archive
by windows.archive)."""

import re
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]


def section(page, heading):
    """The text under a heading of a Markdown page, to the next heading of
    the same level or above."""
    text = (ROOT / page).read_text()
    found = re.search(rf"^(#+) {re.escape(heading)}\n", text, re.M)
    assert found, f"{page} has no heading {heading!r}"
    level = len(found.group(1))
    end = re.compile(rf"^#{{1,{level}}} ", re.M).search(text, found.end())
    return text[found.end():end.start() if end else len(text)]


def blocks(page, heading, language):
    return re.findall(rf"^```{language}\n(.*?)^```", section(page, heading), re.S | re.M)


def test_the_c_examples_are_the_msvc_hosts_code():
    host = (ROOT / "tests" / "msvc" / "host.c").read_text()
    between = re.search(r"/\* README:begin \*/\n(.*?)/\* README:end \*/\n", host, re.S).group(1)
    assert blocks("docs/windows.md", "Visual Studio (C or C++)", "c") == [between]
    assert blocks("README.md", "A Windows host program", "c") == [between]


def test_the_cmake_lines_are_the_consumers():
    consumer = (ROOT / "tests" / "package" / "consumer" / "CMakeLists.txt").read_text()
    (lines,) = blocks("docs/windows.md", "CMake", "cmake")
    assert lines in consumer
