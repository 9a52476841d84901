"""Writes Velkor.<version>.nupkg: a zip in the layout NuGet reads (the
.nuspec at the root, [Content_Types].xml and the relationship part that
older clients look for), its files in the order given.

    make_nupkg.py OUT.nupkg NUSPEC TARGET=SOURCE...

Written here rather than by `nuget pack`: Debian's NuGet (2.8) predates
licence expressions and refuses a .nuspec that has one.
"""

import sys
import zipfile
from pathlib import PurePosixPath

# Fixed, so that the same inputs make the same package.
STAMP = (2026, 1, 1, 0, 0, 0)


def add(archive, name, data):
    info = zipfile.ZipInfo(name, STAMP)
    info.compress_type = zipfile.ZIP_DEFLATED
    info.external_attr = 0o644 << 16
    archive.writestr(info, data)


def main(out, nuspec, *entries):
    files = [entry.split("=", 1) for entry in entries]
    extensions = sorted({PurePosixPath(target).suffix.lstrip(".").lower() for target, _ in files} | {"nuspec"})
    types = "".join(f'<Default Extension="{e}" ContentType="application/octet" />' for e in extensions)
    with zipfile.ZipFile(out, "w") as archive:
        add(archive, "_rels/.rels",
            '<?xml version="1.0" encoding="utf-8"?>'
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Type="http://schemas.microsoft.com/packaging/2010/07/manifest" '
            'Target="/Velkor.nuspec" Id="R0" /></Relationships>')
        add(archive, "Velkor.nuspec", open(nuspec, "rb").read())
        for target, source in files:
            add(archive, target, open(source, "rb").read())
        add(archive, "[Content_Types].xml",
            '<?xml version="1.0" encoding="utf-8"?>'
            '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
            '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml" />'
            f'{types}</Types>')


if __name__ == "__main__":
    main(*sys.argv[1:])
