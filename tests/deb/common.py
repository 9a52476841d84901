"""What the Debian packages' tests share."""

import subprocess


def run(*command, **options):
    options.setdefault("check", True)
    return subprocess.run([str(c) for c in command], capture_output=True, text=True, **options)


# Prints, as JSON, where velkor was imported from, the library it loaded by
# name, the files of ours mapped into the process and the adapters it lists.
PYTHON_PROBE = """
import json, velkor
print(json.dumps({
    "module": velkor.__file__,
    "library": velkor.load().path,
    "mapped": sorted({line.split()[-1] for line in open("/proc/self/maps") if "elkor" in line.split()[-1]}),
    "adapters": [[a.description, a.mac_address] for a in velkor.adapters()],
}))
"""
