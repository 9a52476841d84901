"""Every relative link of README.md and docs/*.md leads somewhere: to a file
of the repository and, with #anchor, to a heading of that file as GitHub
names its anchors. Links to other sites are not followed."""

import re
import unicodedata
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
PAGES = [ROOT / "README.md", *sorted((ROOT / "docs").glob("*.md"))]

FENCE = re.compile(r"^(```|~~~).*?^\1[ \t]*$", re.S | re.M)
INLINE_CODE = re.compile(r"(`+).+?\1", re.S)
# [text](target) and ![alt](target), the target without a title; <...> allowed.
LINK = re.compile(r"!?\[(?:[^\[\]]|\[[^\]]*\])*\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)")
REFERENCE = re.compile(r"^ {0,3}\[[^\]]+\]:\s*<?(\S+?)>?(?:\s.*)?$", re.M)
HEADING = re.compile(r"^ {0,3}(#{1,6})[ \t]+(.*?)(?:[ \t]+#+)?[ \t]*$", re.M)
HTML_ANCHOR = re.compile(r"<a\s+(?:name|id)=\"([^\"]+)\"", re.I)


def prose(text):
    """The text with code blocks and code spans left out: what looks like a
    link there is not one."""
    return INLINE_CODE.sub("", FENCE.sub("", text))


def slug(heading):
    """GitHub's anchor for a heading: the text as rendered (code marks,
    emphasis and link targets gone), lower case, every character that is
    not a letter, digit, space, hyphen or underscore dropped, spaces made
    hyphens."""
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", heading)
    text = re.sub(r"<[^>]+>", "", text)
    text = text.replace("`", "").replace("*", "")
    text = re.sub(r"(?<!\w)_+|_+(?!\w)", "", text)
    text = text.strip().lower()
    kept = "".join(c for c in text if c in " -_" or unicodedata.category(c)[0] in "LN")
    return kept.replace(" ", "-")


def anchors(path):
    """The anchors of a page: one per heading, a repeated one numbered -1,
    -2 ..., as GitHub numbers them, and any <a name=...>."""
    text = FENCE.sub("", path.read_text())
    seen = {}
    found = set(HTML_ANCHOR.findall(text))
    for _, heading in HEADING.findall(text):
        base = slug(heading)
        n = seen.get(base, 0)
        found.add(base if n == 0 else f"{base}-{n}")
        seen[base] = n + 1
    return found


def links(path):
    text = prose(path.read_text())
    return [m.group(1) for m in LINK.finditer(text)] + REFERENCE.findall(text)


def test_the_anchor_rules():
    assert slug("The command-line tool: velkorctl") == "the-command-line-tool-velkorctl"
    assert slug("Using Velkor from C or C++ with Visual Studio") == "using-velkor-from-c-or-c-with-visual-studio"
    assert slug("Using Velkor from C#") == "using-velkor-from-c"
    assert slug("The `NICInfo` record") == "the-nicinfo-record"
    assert slug("`velkorctl list --json` against `ip` and `ethtool`") == "velkorctl-list---json-against-ip-and-ethtool"
    assert slug("[Settings](linux.md) that last") == "settings-that-last"
    assert slug("snake_case and _emphasis_") == "snake_case-and-emphasis"
    assert slug("Größe ▸ Übersicht") == "größe--übersicht"


def test_the_link_pattern_skips_code():
    sample = "see [a](a.md#x) and `[b](b.md)`\n```\n[c](c.md)\n```\n![d](img/d.svg \"D\")\n[e]: e.md\n"
    assert [m.group(1) for m in LINK.finditer(prose(sample))] + REFERENCE.findall(prose(sample)) == [
        "a.md#x", "img/d.svg", "e.md"]


@pytest.mark.parametrize("page", PAGES, ids=lambda p: str(p.relative_to(ROOT)))
def test_every_relative_link_leads_to_a_file_and_heading(page):
    broken = []
    for target in links(page):
        if re.match(r"^[a-z][a-z0-9+.-]*:", target, re.I):  # http:, https:, mailto:
            continue
        name, _, anchor = target.partition("#")
        file = (page.parent / name).resolve() if name else page
        if not file.exists():
            broken.append(f"{target}: no file {file.relative_to(ROOT) if file.is_relative_to(ROOT) else file}")
        elif anchor and file.suffix == ".md" and anchor not in anchors(file):
            broken.append(f"{target}: no heading of {file.relative_to(ROOT)} has the anchor #{anchor}")
    assert not broken, "\n".join(broken)


def test_every_page_of_docs_is_linked_from_the_readme():
    linked = {(ROOT / t.partition("#")[0]).resolve() for t in links(ROOT / "README.md")}
    missing = [p.name for p in PAGES[1:] if p.resolve() not in linked]
    assert not missing, f"docs/ pages the README's list does not name: {missing}"
