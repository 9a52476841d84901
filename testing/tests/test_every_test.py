"""Every test CTest knows in this build starts where it cannot change this
machine's interfaces: through velkor_test_network, or as a GoogleTest program
built with one of the test mains (not GTest::gtest_main). Those that see the
machine's own network, without CAP_NET_ADMIN, are exactly those labelled
"live" (ctest -L live).

Environment: VELKOR_BUILD_DIR, the build (of any preset); VELKOR_LEAST_TESTS,
how many tests it has at least (a listing that lost them checks nothing).
"""
import json
import os
import subprocess

BUILD = os.environ["VELKOR_BUILD_DIR"]
# What each test main says when it cannot set the process up.
MAINS = {b"a network namespace of their own": "private", b"this machine's network without CAP_NET_ADMIN": "read-only"}


def where(command, programs={}):
    """private or read-only: where the command's tests meet interfaces;
    None when nothing puts them anywhere."""
    if os.path.basename(command[0]) == "velkor_test_network":
        return command[1] if command[1] in ("private", "read-only") else None
    if command[0] not in programs:
        with open(command[0], "rb") as file:
            text = file.read()
        found = [mode for marker, mode in MAINS.items() if marker in text]
        programs[command[0]] = found[0] if len(found) == 1 and b"the tests run only in" in text else None
    return programs[command[0]]


def test_every_test_runs_in_a_namespace_of_its_own_or_without_cap_net_admin_when_labelled_live():
    listing = subprocess.run(["ctest", "--test-dir", BUILD, "--show-only=json-v1"], check=True,
                             capture_output=True, text=True, timeout=120)
    tests = json.loads(listing.stdout)["tests"]
    assert len(tests) >= int(os.environ["VELKOR_LEAST_TESTS"])
    wrong = []
    for test in tests:
        properties = {p["name"]: p["value"] for p in test.get("properties", [])}
        live = "live" in properties.get("LABELS", [])
        mode = where(test["command"])
        if mode != ("read-only" if live else "private"):
            wrong.append(f"{test['name']}: {mode or 'the machine as it stands'}{' (labelled live)' if live else ''}")
    assert not wrong, "\n".join(wrong)
