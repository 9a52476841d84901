"""The plain text of the archive's README.txt and the Debian package's README,
cut out of the Markdown pages of docs/ so that the three never disagree.

    python3 cmake/doc_text.py [--version V] TAG OUTPUT PAGE.md[#Heading]...   (OUTPUT -: standard output)

A page marks what a text takes with HTML comments, which GitHub does not show:

    <!-- TAG: Heading -->        the start of a section of the text, under Heading
    <!-- TAG -->                 the start of a part with no heading of its own
    <!-- /TAG -->                its end

Sections come out in the order of the pages given, and within a page in its
order; PAGE.md#Heading takes only that section of the page, PAGE.md# only
its parts with no heading. Markdown becomes plain text: code marks, emphasis and link targets
go, paragraphs and list items are wrapped at 76 columns, fenced code is
indented by four spaces and kept as it is, a table of two columns becomes a
list of its rows. The text is ASCII: the few other characters the pages use
are written out, and any other one is an error (a Windows editor may not
guess UTF-8). With --version, <version> (as the pages write a file name
that carries it) becomes the version itself.
"""

import os
import re
import sys
import textwrap

WIDTH = 76
ASCII = {"▸": ">", "—": "-", "–": "-", "…": "...", "→": "->", "×": "x", "’": "'", "“": '"', "”": '"',
         "\u00a0": " ", "−": "-", "≤": "<=", "≥": ">="}


class DocError(Exception):
    pass


def regions(text, tag, where):
    """(heading or None, markdown) for each marked part of text."""
    opening = re.compile(rf"<!--\s*{re.escape(tag)}(?::\s*(.*?))?\s*-->")
    closing = re.compile(rf"<!--\s*/{re.escape(tag)}\s*-->")
    found, pos = [], 0
    while True:
        start = opening.search(text, pos)
        if not start:
            break
        end = closing.search(text, start.end())
        following = opening.search(text, start.end())
        if not end or (following and following.start() < end.start()):
            line = text.count("\n", 0, start.start()) + 1
            raise DocError(f"{where}:{line}: <!-- {tag} --> is not closed by <!-- /{tag} --> before the next")
        found.append((start.group(1), text[start.end():end.start()].strip("\n")))
        pos = end.end()
    if closing.search(text, pos):
        raise DocError(f"{where}: a <!-- /{tag} --> with no start")
    return found


def inline(text):
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", text)
    text = re.sub(r"(`+)\s?(.+?)\s?\1", r"\2", text)
    text = re.sub(r"\*\*(.+?)\*\*", r"\1", text)
    text = re.sub(r"(?<![\w*])\*(?!\s)(.+?)(?<!\s)\*(?![\w*])", r"\1", text)
    text = text.replace("<br>", " ")
    for character, ascii in ASCII.items():
        text = text.replace(character, ascii)
    return re.sub(r"[ \t]+", " ", text).strip()


def wrap(text, first="", rest=""):
    return textwrap.wrap(text, WIDTH, initial_indent=first, subsequent_indent=rest,
                         break_long_words=False, break_on_hyphens=False) or [first.rstrip()]


def cells(row):
    return [c.strip() for c in row.strip().strip("|").split("|")]


def table(rows):
    """Rows of two cells as a list: the first cell, then the second beside it
    (or under it, when the first is wide)."""
    body = [cells(r) for r in rows[2:]]  # the header and the rule line go
    if any(len(c) != 2 for c in body):
        raise DocError(f"a table of the text has rows of other than two cells: {rows[0]}")
    left = [inline(a) for a, _ in body]
    column = min(max(len(a) for a in left) + 2, 28)
    lines = []
    for name, (_, what) in zip(left, body):
        if len(name) + 2 <= column:
            lines += wrap(inline(what), name.ljust(column), " " * column)
        else:
            lines.append(name)
            lines += wrap(inline(what), " " * column, " " * column)
    return lines


def plain(markdown):
    """Markdown, of the kinds the pages use in marked parts, as plain text."""
    out, paragraph, item, rows = [], [], None, []
    lines = markdown.split("\n")

    def flush():
        nonlocal paragraph, item, rows
        if paragraph:
            out.extend(wrap(inline(" ".join(paragraph))))
            paragraph = []
        if item is not None:
            out.extend(wrap(inline(item), "- ", "  "))
            item = None
        if rows:
            out.extend(table(rows))
            rows = []

    i = 0
    while i < len(lines):
        line = lines[i]
        fence = re.match(r"^(```|~~~)", line)
        if fence:
            flush()
            if out and out[-1] != "":
                out.append("")
            i += 1
            while i < len(lines) and not lines[i].startswith(fence.group(1)):
                out.append(("    " + lines[i]).rstrip())
                i += 1
            out.append("")
        elif not line.strip():
            flush()
            if out and out[-1] != "":
                out.append("")
        elif line.lstrip().startswith("|"):
            if not rows:
                flush()
            rows.append(line)
        elif re.match(r"^\s*[-*] ", line):
            flush()
            item = re.sub(r"^\s*[-*] ", "", line)
        elif re.match(r"^#{1,6} ", line):
            raise DocError(f"a marked part holds a heading, which the text cannot show: {line}")
        elif item is not None:
            item += " " + line.strip()
        else:
            paragraph.append(line.strip())
        i += 1
    flush()
    while out and out[-1] == "":
        out.pop()
    return out


def text(tag, pages):
    parts = []
    for argument in pages:
        page, chosen, only = argument.partition("#")
        with open(page, encoding="utf-8") as f:
            source = f.read()
        found = regions(source, tag, page)
        if chosen:
            found = [(h, m) for h, m in found if (h or "") == only]
            if not found:
                raise DocError(f"{page} marks no part <!-- {tag}{': ' + only if only else ''} -->")
        for heading, markdown in found:
            lines = plain(markdown)
            if heading:
                title = inline(heading)
                lines = [title, "-" * len(title)] + lines
            parts.append("\n".join(lines))
    if not parts:
        raise DocError(f"no page of {', '.join(pages)} marks a part for <!-- {tag} -->")
    result = "\n\n".join(parts) + "\n"
    for number, line in enumerate(result.split("\n"), 1):
        odd = [c for c in line if ord(c) > 126 or (ord(c) < 32 and c != "\t")]
        if odd:
            raise DocError(f"the {tag} text's line {number} holds {odd[0]!r}, which it cannot carry: {line}")
    return result


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    arguments = sys.argv[1:]
    version = None
    if arguments[:1] == ["--version"]:
        version, arguments = arguments[1], arguments[2:]
    if len(arguments) < 3:
        sys.exit(__doc__)
    tag, output, pages = arguments[0], arguments[1], arguments[2:]
    try:
        result = text(tag, pages)
    except DocError as e:
        sys.exit(f"doc_text.py: {e}")
    if version:
        result = result.replace("<version>", version)
    if output == "-":
        sys.stdout.write(result)
        return
    os.makedirs(os.path.dirname(os.path.abspath(output)), exist_ok=True)
    with open(output, "w", encoding="ascii", newline="\n") as f:
        f.write(result)


if __name__ == "__main__":
    main()
