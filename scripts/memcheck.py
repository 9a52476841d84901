#!/usr/bin/env python3
"""Runs a build's native test programs under Valgrind memcheck.

    python3 scripts/memcheck.py build/valgrind

The programs are the ones ctest knows in that build. A GoogleTest program,
which ctest runs once per test, runs here once as a whole: one Valgrind start
instead of dozens. Any other test runs its own command. Fails when a program
fails or Valgrind reports an error or a definite or indirect leak; the memory
the stand-in machine and GoogleTest keep until exit is still reachable and not
counted.

A command ctest starts through velkor_test_network (the launcher that puts a
test in a network namespace of its own) runs through it here too, with
Valgrind between the launcher and the program.

Valgrind replaces malloc and the standard operator new. A test program that
defines its own operator new (throw_test.cpp makes it throw on demand, the
soak counts blocks with it) keeps it: --soname-synonyms=somalloc=nouserintercepts.
"""
import concurrent.futures
import json
import os
import subprocess
import sys

VALGRIND = ["valgrind", "--quiet", "--error-exitcode=99", "--leak-check=full",
            "--errors-for-leak-kinds=definite,indirect", "--show-leak-kinds=definite,indirect",
            "--soname-synonyms=somalloc=nouserintercepts"]


def is_program(path, build):
    if not os.path.isfile(path) or not os.path.realpath(path).startswith(os.path.realpath(build) + os.sep):
        return False
    with open(path, "rb") as f:
        return f.read(4) == b"\x7fELF"


def launched(command):
    """The launcher and its mode, and the command it runs: (), command when
    the command is started directly."""
    if command and os.path.basename(command[0]) == "velkor_test_network":
        return tuple(command[:2]), command[2:]
    return (), command


def programs(build):
    listing = subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1"], check=True,
                             capture_output=True, text=True)
    runs = {}
    for test in json.loads(listing.stdout)["tests"]:
        launcher, command = launched(test.get("command") or [])
        if not command or not is_program(command[0], build):
            continue
        whole = any(arg.startswith("--gtest_filter=") for arg in command[1:])
        key = launcher + ((command[0],) if whole else tuple(command))
        properties = {p["name"]: p["value"] for p in test.get("properties", [])}
        runs.setdefault(key, properties.get("WORKING_DIRECTORY"))
    return runs


def run(command, directory):
    launcher, program = launched(list(command))
    result = subprocess.run(list(launcher) + VALGRIND + program, cwd=directory, capture_output=True, text=True)
    return command, result


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    build = sys.argv[1]
    runs = programs(build)
    if not runs:
        print("memcheck: no test programs in " + build, file=sys.stderr)
        return 1
    failed = 0
    workers = max(1, min(len(runs), os.cpu_count() or 1))
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        for command, result in pool.map(lambda item: run(*item), runs.items()):
            program = launched(list(command))[1]
            shown = " ".join(os.path.relpath(program[0], build).split(os.sep)[-1:] + list(program[1:]))
            if result.returncode == 0:
                print("memcheck: clean   " + shown)
                continue
            failed += 1
            what = "Valgrind errors" if result.returncode == 99 else "exit status %d" % result.returncode
            print("memcheck: FAILED  %s (%s)" % (shown, what))
            sys.stdout.write(result.stdout[-4000:])
            sys.stdout.write(result.stderr[-8000:])
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
