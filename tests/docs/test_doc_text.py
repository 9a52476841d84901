"""The archive's README.txt and the Debian package's README are cut out of
docs/ by cmake/doc_text.py, from the parts the pages mark for them. What the
builds name is made here as they make it: nothing of a marked part may be
lost on the way (every word of its prose in order, every code line, every
table row), no Markdown may be left in the text, and it must be ASCII that
fits 76 columns outside its code. (windows.archive and deb.deb check that
the archive and the package carry the text as it is made now.)"""

import re
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
SCRIPT = ROOT / "cmake" / "doc_text.py"
sys.path.insert(0, str(SCRIPT.parent))
import doc_text  # noqa: E402


def named_by_the_build():
    """{variable: (tag, [page, ...])} as the CMake files call velkor_doc_text."""
    calls = {}
    for module in ("VelkorArchive.cmake", "VelkorDebian.cmake"):
        text = (ROOT / "cmake" / module).read_text()
        for tag, variable, pages in re.findall(r"^\s*velkor_doc_text\(([\w-]+) (\w+)\s+([^)]*)\)", text, re.M):
            calls[variable] = (tag, [p.strip('"') for p in pages.split()])
    return calls


BUILT = named_by_the_build()


def test_the_build_makes_both_texts():
    assert set(BUILT) == {"VELKOR_ARCHIVE_TEXT", "VELKOR_DEBIAN_TEXT", "VELKOR_DEB_DESCRIPTION",
                          "VELKOR_DEB_VELKORCTL_TEXT", "VELKOR_DEB_LIBVELKOR1_TEXT",
                          "VELKOR_DEB_LIBVELKOR_DEV_TEXT", "VELKOR_DEB_PYTHON3_VELKOR_TEXT"}
    for template in ("archive/README.txt.in", "debian/README.in"):
        assert re.search(r"^@VELKOR_\w+_TEXT@$", (ROOT / "cmake" / template).read_text(), re.M), template


def words(markdown):
    """The words a reader of a marked part's prose sees, in order."""
    text = re.sub(r"^(```|~~~).*?^\1", "", markdown, flags=re.S | re.M)
    # A table's header and rule line are not shown: the text lists its rows.
    text = re.sub(r"^\|.*\|\n\|[-| :]+\|$", "", text, flags=re.M)
    return doc_text.inline(text.replace("|", " ")).split()


def code_lines(markdown):
    return [line for block in re.findall(r"^```[^\n]*\n(.*?)^```", markdown, re.S | re.M)
            for line in block.splitlines()]


@pytest.mark.parametrize("variable", sorted(BUILT))
def test_nothing_of_a_marked_part_is_lost(variable):
    tag, pages = BUILT[variable]
    made = subprocess.run([sys.executable, SCRIPT, tag, "-", *(str(ROOT / p) for p in pages)],
                          check=True, capture_output=True, text=True).stdout
    code = set()
    prose = []
    for argument in pages:
        page, chosen, only = argument.partition("#")
        for heading, markdown in doc_text.regions((ROOT / page).read_text(), tag, page):
            if chosen and (heading or "") != only:
                continue
            for line in code_lines(markdown):
                assert ("    " + line).rstrip() in made.splitlines(), f"{page}: code line {line!r} is not in the text"
                code.add(("    " + line).rstrip())
            prose += (doc_text.inline(heading).split() if heading else []) + words(markdown)
    text_lines = [line for line in made.splitlines() if line not in code and not re.fullmatch(r"-+", line)]
    assert " ".join(" ".join(text_lines).split()) == " ".join(prose)
    for line in text_lines:
        assert len(line) <= doc_text.WIDTH, line
        assert not re.search(r"`|\]\(|\*\*|<!--", line), line
    assert made.isascii()


def test_the_conversion():
    sample = """Add `include` to C/C++ ▸ Additional Include Directories, and see
[the API](api.md#the-exports) — **all** of it.

| file | what |
|---|---|
| `bin/Velkor.dll` | the library |
| `a/very/long/name/that/does/not/fit/the/column` | what it is |

```bat
cl /I include my_host.c lib\\Velkor.lib
```

- one item
  that goes on
"""
    assert doc_text.plain(sample) == [
        "Add include to C/C++ > Additional Include Directories, and see the API - all",
        "of it.",
        "",
        "bin/Velkor.dll              the library",
        "a/very/long/name/that/does/not/fit/the/column",
        "                            what it is",
        "",
        "    cl /I include my_host.c lib\\Velkor.lib",
        "",
        "- one item that goes on",
    ]


@pytest.mark.parametrize("page, error", [
    ("<!-- t: A -->\ntext\n<!-- t: B -->\nmore\n<!-- /t -->\n", "is not closed"),
    ("text\n<!-- /t -->\n", "with no start"),
    ("<!-- t: A -->\n## Heading\n<!-- /t -->\n", "holds a heading"),
    ("<!-- t: A -->\nan arrow ⇒ here\n<!-- /t -->\n", "cannot carry"),
])
def test_what_a_page_cannot_mark(tmp_path, page, error):
    (tmp_path / "page.md").write_text(page)
    with pytest.raises(doc_text.DocError, match=error):
        doc_text.text("t", [str(tmp_path / "page.md")])
