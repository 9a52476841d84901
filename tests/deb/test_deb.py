"""The Debian packages as a user gets them: built from this build with
cpack, unpacked together into a scratch root with dpkg -x, and run from there
(velkorctl, the Python module, C hosts built against the headers, pkg-config
file and CMake package), beside lintian's verdict on them.

Environment: VELKOR_BUILD_DIR (a build of the deb preset, built), VELKOR_VERSION
and VELKOR_DEB_VERSION (with the Debian revision), VELKOR_LIBDIR and
VELKOR_PYTHONDIR (relative to /usr), VELKORCTL (the build's own, to compare
with), VELKOR_CONSUMER (the C host project), VELKOR_GENERATOR and
VELKOR_C_COMPILER.

Reads the live machine, never changes it.
"""

import gzip
import json
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent))
from common import PYTHON_PROBE, run  # noqa: E402

VERSION = os.environ["VELKOR_VERSION"]
DEB_VERSION = os.environ["VELKOR_DEB_VERSION"]
LIBDIR = "usr/" + os.environ["VELKOR_LIBDIR"]
PYTHONDIR = "usr/" + os.environ["VELKOR_PYTHONDIR"]
ROOT_OF_SOURCE = Path(__file__).resolve().parents[2]


def clean_environment(**entries):
    env = {k: v for k, v in os.environ.items()
           if k not in ("VELKOR_MACHINE", "VELKOR_LIBRARY", "LD_LIBRARY_PATH", "PYTHONPATH")}
    env.update({k: str(v) for k, v in entries.items()})
    return env


@pytest.fixture(scope="module")
def work(tmp_path_factory):
    return tmp_path_factory.mktemp("deb")


# Each package, its section and architecture.
PACKAGES = {
    "libvelkor1": ("libs", "amd64"),
    "libvelkor-dev": ("libdevel", "amd64"),
    "velkorctl": ("net", "amd64"),
    "python3-velkor": ("python", "all"),
}
EXACT = f"libvelkor1 (= {DEB_VERSION})"


@pytest.fixture(scope="module")
def packages(work):
    build = Path(os.environ["VELKOR_BUILD_DIR"])
    out = work / "out"
    run("cpack", "--config", build / "CPackConfig.cmake", "-G", "DEB", "-B", out)
    made = sorted(p.name for p in out.glob("*.deb"))
    want = sorted(f"{name}_{DEB_VERSION}_{arch}.deb" for name, (_, arch) in PACKAGES.items())
    assert made == want
    return {name: out / f"{name}_{DEB_VERSION}_{arch}.deb" for name, (_, arch) in PACKAGES.items()}


@pytest.fixture(scope="module")
def roots(work, packages):
    """Each package unpacked alone, and all of them in "all"."""
    folders = {}
    for name, package in packages.items():
        for folder in (work / name, work / "all"):
            run("dpkg-deb", "-x", package, folder)
        folders[name] = work / name
    folders["all"] = work / "all"
    return folders


@pytest.fixture(scope="module")
def root(roots):
    return roots["all"]


@pytest.fixture(scope="module")
def fields(packages):
    found = {}
    for name, package in packages.items():
        text = run("dpkg-deb", "--field", package).stdout
        found[name] = dict(re.findall(r"^(\S+): (.*(?:\n .*)*)", text, re.M))
    return found


def relations(field):
    return [d.strip() for d in field.split(",")] if field else []


def elf_files(root):
    for path in sorted(root.rglob("*")):
        if path.is_file() and not path.is_symlink() and path.read_bytes()[:4] == b"\x7fELF":
            yield path


def dynamic(path, tag):
    section = run("readelf", "--dynamic", "--wide", path).stdout
    return re.findall(rf"\({tag}\)\s+.*?\[(.*?)\]", section)


@pytest.mark.parametrize("name", PACKAGES)
def test_named_and_described_as_debian_expects(name, fields):
    got = fields[name]
    section, architecture = PACKAGES[name]
    assert (got["Package"], got["Version"], got["Architecture"], got["Source"]) == \
        (name, DEB_VERSION, architecture, "velkor")
    assert (got["Section"], got["Priority"]) == (section, "optional")
    assert re.fullmatch(r"[^<>]+ <[^@\s]+@[^@\s]+>", got["Maintainer"])
    synopsis, *extended = got["Description"].split("\n")
    assert len(synopsis) < 80 and not synopsis.endswith(".") and extended
    assert all(len(line) <= 80 and line.startswith(" ") for line in extended)
    assert len({f["Description"].split("\n")[0] for f in fields.values()}) == len(PACKAGES)


def test_relations_between_the_packages_and_to_velkor(fields):
    # Exact on this build's library, whose private stand-in and records the
    # others rely on; nothing else of ours.
    for name, got in fields.items():
        ours = [d for d in relations(got.get("Depends")) if re.match(r"(lib)?velkor|python3-velkor", d)]
        assert ours == ([] if name == "libvelkor1" else [EXACT]), name
        # velkor of 1.0.2004.8201 held every file of theirs: taken over and
        # made to go, so that apt upgrades it; none of a later split version.
        assert (got["Breaks"], got["Replaces"]) == ("velkor (<< 1.0.2004.8201-1)",) * 2, name
    assert subprocess.run(["dpkg", "--compare-versions", "1.0.2004.8201", "lt", "1.0.2004.8201-1"]).returncode == 0
    assert "python3:any" in relations(fields["python3-velkor"]["Depends"])
    assert [fields[n].get("Recommends") for n in PACKAGES] == ["udev", None, "udev", None]
    assert all("Suggests" not in f for f in fields.values())


def control_members(package):
    listing = run("dpkg-deb", "--info", package).stdout
    return sorted(re.findall(r"^\s+\d+ bytes,\s+\d+ lines\s+\*?\s+(\S+)", listing, re.M))


def test_control_files_symbols_and_scripts(packages, roots):
    members = {name: control_members(package) for name, package in packages.items()}
    # libvelkor1: the loader's cache through its trigger, no script at all.
    assert members == {
        "libvelkor1": ["control", "md5sums", "shlibs", "symbols", "triggers"],
        "libvelkor-dev": ["control", "md5sums"],
        "velkorctl": ["control", "md5sums"],
        "python3-velkor": ["control", "md5sums", "postinst", "prerm"],
    }
    control = work_control(packages["libvelkor1"])
    assert (control / "triggers").read_text().splitlines()[-1] == "activate-noawait ldconfig"
    assert (control / "shlibs").read_text() == f"libVelkor 1 libvelkor1 (>= {DEB_VERSION})\n"
    # The symbols file names every function the library exports, and only
    # those, each with the version that brought it: the project's, without
    # a Debian revision, which a rebuild of the same version may not have.
    header, field, *entries = (control / "symbols").read_text().splitlines()
    assert (header, field) == ("libVelkor.so.1 libvelkor1 #MINVER#", "* Build-Depends-Package: libvelkor-dev")
    listed = dict(re.fullmatch(r" (\w+)@Base (\S+)", e).groups() for e in entries)
    library = roots["libvelkor1"] / LIBDIR / f"libVelkor.so.{VERSION}"
    exported = {line.split()[-1] for line in run("nm", "--dynamic", "--defined-only", library).stdout.splitlines()}
    assert sorted(exported - listed.keys()) == [], "exported but not in cmake/debian/libvelkor1/symbols"
    assert sorted(listed.keys() - exported) == [], "in cmake/debian/libvelkor1/symbols but not exported"
    assert all("-" not in v and subprocess.run(["dpkg", "--compare-versions", v, "le", VERSION]).returncode == 0
               for v in listed.values()), listed


def work_control(package):
    folder = Path(str(package) + ".control")
    if not folder.exists():
        run("dpkg-deb", "--control", package, folder)
    return folder


def owning_package(path):
    # dpkg knows a file by the path its package gave, on either side of the
    # merged /usr.
    real = os.path.realpath(path)
    for candidate in dict.fromkeys([path, real, re.sub(r"^/usr/", "/", real), "/usr" + path]):
        answer = run("dpkg", "-S", candidate, check=False)
        if answer.returncode == 0:
            return answer.stdout.split(":")[0]
    raise AssertionError(f"no package holds {path}")


def test_every_library_a_program_needs_is_in_the_package_or_its_depends(roots, fields):
    # Whatever the binaries link is found by dpkg-shlibdeps: each needed
    # library either ships in the package, or in a package of ours in
    # Depends, or belongs to a package of the system in Depends.
    cache = dict(re.findall(r"^\s+(\S+) \(libc6,x86-64[^)]*\) => (\S+)$", run("ldconfig", "-p").stdout, re.M))
    for name in PACKAGES:
        depends = {re.match(r"[\w.+-]+", d).group(0) for d in relations(fields[name].get("Depends"))}
        shipped = {p.name for package in [name, *sorted(depends & PACKAGES.keys())]
                   for p in roots[package].rglob("*")}
        for program in elf_files(roots[name]):
            for needed in dynamic(program, "NEEDED"):
                if needed in shipped:
                    continue
                assert needed in cache, f"{program.name} needs {needed}, which this machine does not have"
                owner = owning_package(cache[needed])
                assert owner in depends, f"{program.name} needs {needed} of {owner}, which Depends lacks: {depends}"


def doc_files(name, *more):
    return [f"usr/share/doc/{name}/{file}" for file in ("copyright", "changelog.Debian.gz", *more)]


# Every file each package holds (folders aside), each in one package only.
FILES = {
    "libvelkor1": [f"{LIBDIR}/libVelkor.so.{VERSION}", f"{LIBDIR}/libVelkor.so.1",
                   f"{LIBDIR}/velkor/libvelkor_standin.so",
                   *doc_files("libvelkor1", "THIRD-PARTY-NOTICES.txt")],
    "libvelkor-dev": ["usr/include/velkor.h", "usr/include/velkor_status.h", "usr/include/velkor_linux.h",
                      "usr/include/velkor_properties.h",
                      f"{LIBDIR}/libVelkor.so", f"{LIBDIR}/pkgconfig/velkor.pc",
                      f"{LIBDIR}/cmake/Velkor/VelkorConfig.cmake", f"{LIBDIR}/cmake/Velkor/VelkorConfigVersion.cmake",
                      *doc_files("libvelkor-dev")],
    # The schema stays where velkor put it, which the manual page, the schema
    # itself and the Ansible modules' documentation name.
    "velkorctl": ["usr/bin/velkorctl", "usr/share/man/man1/velkorctl.1.gz",
                  "usr/share/bash-completion/completions/velkorctl", "usr/share/doc/velkor/velkorctl.schema.json",
                  *doc_files("velkorctl", "README", "THIRD-PARTY-NOTICES.txt")],
    "python3-velkor": [f"{PYTHONDIR}/velkor/__init__.py", *doc_files("python3-velkor")],
}


def test_files_modes_owners_and_run_paths(packages, root):
    entries = {}
    for name, package in packages.items():
        for line in run("dpkg-deb", "--contents", package).stdout.splitlines():
            mode, owner, _size, _date, _time, path, *link = line.split()
            entries[(name, path.removeprefix("./").rstrip("/"))] = (mode, owner, link[1] if link else None)
    held = {name: sorted(path for (n, path), (mode, _, _) in entries.items() if n == name and mode[0] != "d")
            for name in PACKAGES}
    assert held == {name: sorted(files) for name, files in FILES.items()}
    assert entries[("libvelkor1", f"{LIBDIR}/libVelkor.so.1")][2] == f"libVelkor.so.{VERSION}"
    assert entries[("libvelkor-dev", f"{LIBDIR}/libVelkor.so")][2] == "libVelkor.so.1"
    assert {owner for _mode, owner, _link in entries.values()} == {"root/root"}
    for (_, name), (mode, _owner, link) in entries.items():
        want = "lrwxrwxrwx" if link else "drwxr-xr-x" if mode.startswith("d") else \
            "-rwxr-xr-x" if name.startswith("usr/bin/") else "-rw-r--r--"
        assert mode == want, name

    for program in elf_files(root):
        assert ".symtab" not in run("readelf", "--section-headers", "--wide", program).stdout, program
        # Relative to the program's folder only, so that the unpacked root works.
        paths = dynamic(program, "RUNPATH") + dynamic(program, "RPATH")
        assert all(p.startswith("$ORIGIN/") for entry in paths for p in entry.split(":")), (program, paths)
    assert dynamic(root / LIBDIR / f"libVelkor.so.{VERSION}", "SONAME") == ["libVelkor.so.1"]


@pytest.mark.parametrize("name", PACKAGES)
def test_copyright_and_changelog(root, name):
    copyright = (root / f"usr/share/doc/{name}/copyright").read_text()
    assert copyright.startswith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n")
    source_licence = (ROOT_OF_SOURCE / "LICENSE").read_text()
    assert source_licence.startswith("MIT License\n\nCopyright (c) 2026 the Velkor authors\n")
    assert re.search(r"^Files: \*\nCopyright: 2026 the Velkor authors\nLicense: Expat\n", copyright, re.M)
    licence = source_licence.split("\n\n", 2)[2]
    body = copyright.split("\nLicense: Expat\n")[-1]
    assert [line[1:] if line != " ." else "" for line in body.rstrip("\n").split("\n")] == \
        licence.rstrip("\n").split("\n")
    changelog = gzip.decompress((root / f"usr/share/doc/{name}/changelog.Debian.gz").read_bytes()).decode()
    # The newest entry is this version's: a new version needs an entry (and
    # the packages take their revision from it).
    assert changelog.startswith(f"velkor ({DEB_VERSION}) ")


def owning_packages(paths):
    """The Debian packages that own the files named, and the files none owns.
    A file is asked for as named, as its real path and, since /lib is /usr/lib
    on a merged-/usr system while dpkg knows some files by one name only, by
    the other name as well."""
    def names(path):
        found = {path, os.path.realpath(path)}
        for name in list(found):
            for a, b in (("/usr/lib/", "/lib/"), ("/lib/", "/usr/lib/")):
                if name.startswith(a):
                    found.add(b + name[len(a):])
        return found
    asked = {path: names(path) for path in paths}
    answer = run("dpkg", "-S", *sorted(set().union(*asked.values())), check=False).stdout
    owners = {}
    for line in answer.splitlines():
        match = re.fullmatch(r"([^:]+?)(?::[a-z0-9]+)?: (/.*)", line)
        if match:
            owners[match[2]] = [re.sub(r":[a-z0-9]+$", "", p) for p in match[1].split(", ")]
    packages = {p for aliases in asked.values() for name in aliases for p in owners.get(name, [])}
    return packages, sorted(path for path, aliases in asked.items() if not aliases & owners.keys())


def test_third_party_notices_name_what_the_package_carries_and_links(root):
    """Every library the package's programs and libraries link (their NEEDED
    entries, found as the dynamic loader finds them) and every header of
    another package the build compiled them with (ninja's record of each
    object's headers) belongs to a package that THIRD-PARTY-NOTICES.txt names."""
    ours = {"libVelkor.so.1", "libvelkor_standin.so"}
    needed = {name for program in elf_files(root) for name in dynamic(program, "NEEDED")} - ours
    cache = run("ldconfig", "-p").stdout
    libraries = []
    for name in sorted(needed):
        found = re.findall(rf"^\s+{re.escape(name)} \(libc6,x86-64[^)]*\) => (\S+)$", cache, re.M)
        assert found, f"the loader finds no {name}"
        libraries.append(found[0])
    build = Path(os.environ["VELKOR_BUILD_DIR"])
    deps = run("cmake", "--build", build, "--", "-t", "deps").stdout
    headers = {line.strip() for line in deps.splitlines() if line.startswith("    /")}
    headers = {h for h in headers if not Path(h).resolve().is_relative_to(ROOT_OF_SOURCE)}
    assert any("/nlohmann/" in h for h in headers) and any("/CLI/" in h for h in headers)
    packages, unowned = owning_packages(libraries + sorted(headers))
    assert unowned == []

    notices = (root / "usr/share/doc/velkorctl/THIRD-PARTY-NOTICES.txt").read_text()
    assert (root / "usr/share/doc/libvelkor1/THIRD-PARTY-NOTICES.txt").read_text() == notices
    named = {entry.split()[0] for line in re.findall(r"^   Debian packages: (.*)$", notices, re.M)
             for entry in line.split(", ")}
    assert sorted(packages - named) == []
    # Each notice is the package's own copyright file, whole.
    for path in re.findall(r"^   Notice: (/usr/share/doc/\S+/copyright)$", notices, re.M):
        assert Path(path).read_text().strip() in notices, path
    assert notices.count("\n   Notice: ") >= 8


def made_from_docs(variable, tag="debian"):
    """The text cmake/doc_text.py makes now of the pages the build named for
    variable."""
    pages = (Path(os.environ["VELKOR_BUILD_DIR"]) / "doc-text" / f"{variable}.pages").read_text().split()
    return run(sys.executable, ROOT_OF_SOURCE / "cmake" / "doc_text.py", "--version", VERSION, tag, "-",
               *(ROOT_OF_SOURCE / page for page in pages)).stdout


def test_the_readme_and_descriptions_say_what_docs_says(root, fields):
    """velkorctl's README and each package's description are the parts of
    docs/ marked for them, as they are now: a build configured before a
    change to them would ship the old text."""
    for name, got in fields.items():
        extended = got["Description"].split("\n")[1:]
        own = made_from_docs(f"VELKOR_DEB_{name.upper().replace('-', '_')}_TEXT", f"debian-{name}")
        assert [line[1:] if line != " ." else "" for line in extended] == \
            (made_from_docs("VELKOR_DEB_DESCRIPTION") + "\n" + own).rstrip("\n").split("\n"), name
        assert f"package {name} holds" in own
    made = made_from_docs("VELKOR_DEBIAN_TEXT")
    readme = (root / "usr/share/doc/velkorctl/README").read_text()
    assert readme.startswith(f"Velkor {VERSION}\n")
    assert made.rstrip("\n") in readme
    assert "velkorctl set ... --persist and velkorctl persist ADAPTER" in readme


def test_velkorctl_runs_from_the_root(root, work):
    velkorctl = root / "usr/bin/velkorctl"
    traced = run(velkorctl, env=clean_environment(LD_TRACE_LOADED_OBJECTS=1)).stdout
    loaded = {name: os.path.realpath(path) for name, path in re.findall(r"^\s+(\S+) => (\S+)", traced, re.M)}
    assert loaded["libVelkor.so.1"] == str(root / LIBDIR / f"libVelkor.so.{VERSION}"), traced
    assert loaded["libvelkor_standin.so"] == str(root / LIBDIR / "velkor/libvelkor_standin.so"), traced
    assert VERSION in run(velkorctl, "--version", env=clean_environment()).stdout

    def both(*arguments):
        # The unpacked velkorctl and the build's answer alike, each with a
        # demo state of its own.
        answers = []
        for name, program in (("unpacked", velkorctl), ("built", os.environ["VELKORCTL"])):
            state = work / f"state-{name}"
            shutil.rmtree(state, ignore_errors=True)
            answers.append(run(program, *arguments, check=False, env=clean_environment(XDG_STATE_HOME=state)))
        return answers

    unpacked, built = both("-j", "list", "--machine", "demo")
    assert unpacked.returncode == 0, unpacked.stderr
    assert json.loads(unpacked.stdout)["adapters"] and unpacked.stdout == built.stdout

    # The live machine, read-only.
    unpacked, built = both("-j", "list")
    assert (unpacked.returncode, unpacked.stdout) == (built.returncode, built.stdout), unpacked.stderr
    if unpacked.returncode == 0:
        assert json.loads(unpacked.stdout)["schemaVersion"] >= 1



def test_the_python_module_from_the_root_finds_the_library_by_its_soname(root, work):
    env = clean_environment(PYTHONPATH=root / PYTHONDIR, LD_LIBRARY_PATH=root / LIBDIR, VELKOR_MACHINE="demo")
    seen = json.loads(run(sys.executable, "-c", PYTHON_PROBE, env=env, cwd=work).stdout)
    assert seen["module"] == str(root / PYTHONDIR / "velkor/__init__.py")
    assert seen["library"] == "libVelkor.so.1"
    assert seen["mapped"] == [str(root / LIBDIR / f"libVelkor.so.{VERSION}"),
                              str(root / LIBDIR / "velkor/libvelkor_standin.so")]
    listed = json.loads(run(os.environ["VELKORCTL"], "-j", "list", "--machine", "demo",
                            env=clean_environment(XDG_STATE_HOME=work / "state-python")).stdout)
    assert seen["adapters"] == [[a["description"], a["macAddress"]] for a in listed["adapters"]]


def demo_lines(program, work, **env):
    return run(program, env=clean_environment(VELKOR_MACHINE="demo", **env), cwd=work).stdout


def test_c_hosts_build_against_the_root(root, work):
    # Through the CMake package, relocated to where the root was unpacked.
    build = work / "consumer"
    run("cmake", "-S", os.environ["VELKOR_CONSUMER"], "-B", build, "-G", os.environ["VELKOR_GENERATOR"],
        f"-DCMAKE_C_COMPILER={os.environ['VELKOR_C_COMPILER']}", f"-DCMAKE_PREFIX_PATH={root / 'usr'}",
        "-DCMAKE_BUILD_TYPE=Release", env=clean_environment())
    run("cmake", "--build", build, env=clean_environment())
    through_cmake = demo_lines(build / "velkor_consumer", work)
    assert re.match(r"adapters: [1-9]", through_cmake)

    # Through pkg-config, whose file names the prefix /usr.
    pc = root / LIBDIR / "pkgconfig"
    assert (pc / "velkor.pc").read_text().startswith("prefix=/usr\n")
    flags = run("pkg-config", f"--define-variable=prefix={root / 'usr'}", "--cflags", "--libs", "velkor",
                env=clean_environment(PKG_CONFIG_PATH=pc)).stdout.split()
    program = work / "pkg-config-host"
    run(os.environ["VELKOR_C_COMPILER"], "-std=c11", "-Wall", "-Werror",
        Path(os.environ["VELKOR_CONSUMER"]) / "main.c", "-o", program, *flags)
    assert demo_lines(program, work, LD_LIBRARY_PATH=root / LIBDIR) == through_cmake


def test_lintian_passes_without_overrides(packages, root):
    # Errors and warnings fail, and no package silences any: what is left
    # are information tags (binary-has-unneeded-section .comment, the
    # compilers' version strings CPack's strip keeps).
    verdict = run("lintian", "--fail-on", "error,warning", "--display-info", *packages.values(), check=False)
    assert verdict.returncode == 0, verdict.stdout + verdict.stderr
    assert not re.search(r"^[EWO]: ", verdict.stdout, re.M), verdict.stdout
    assert not (root / "usr/share/lintian").exists()
