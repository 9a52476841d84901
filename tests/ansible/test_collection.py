"""The collection velkor.nic as a user gets it: built with ansible-galaxy from
ansible/, installed offline from its tarball, its documentation rendered by
ansible-doc and checked by validate-modules, the other sanity tests of
ansible-test that run offline, and the READMEs' playbook the one the fleet
test runs."""

import json
import os
import re
import shutil
import tarfile

import pytest

import fleet

MODULES = ("adapter", "adapter_info")


def doc_env(collections):
    return {**os.environ, "ANSIBLE_COLLECTIONS_PATH": str(collections), "ANSIBLE_COLLECTIONS_SCAN_SYS_PATH": "False",
            "ANSIBLE_NOCOLOR": "1", "ANSIBLE_HOME": str(collections.parent / "ansible-home"),
            "ANSIBLE_LOCAL_TEMP": str(collections.parent / "ansible-tmp")}


def test_the_tarball_holds_the_collection_and_installs_offline(collections):
    tarball, folder = collections
    with tarfile.open(tarball) as archive:
        names = set(archive.getnames())
    for name in ("MANIFEST.json", "FILES.json", "README.md", "LICENSE", "meta/runtime.yml",
                 "plugins/modules/adapter.py", "plugins/modules/adapter_info.py",
                 "plugins/module_utils/velkorctl.py", "examples/tune.yml", "examples/inventory.yml"):
        assert name in names, name
    installed = folder / "ansible_collections" / "velkor" / "nic"
    manifest = json.loads((installed / "MANIFEST.json").read_text())["collection_info"]
    assert (manifest["namespace"], manifest["name"], manifest["license"]) == ("velkor", "nic", ["MIT"])
    listed = fleet.run(["ansible-galaxy", "collection", "list", "velkor.nic", "-p", str(folder)], env=doc_env(folder))
    assert listed.returncode == 0 and "velkor.nic" in listed.stdout, listed.stdout + listed.stderr


@pytest.mark.parametrize("module", MODULES)
def test_ansible_doc_renders_documentation_examples_and_return(collections, module):
    _, folder = collections
    shown = fleet.run(["ansible-doc", f"velkor.nic.{module}"], env=doc_env(folder))
    assert shown.returncode == 0, shown.stderr
    assert "ERROR" not in shown.stderr and "WARNING" not in shown.stderr, shown.stderr
    text = shown.stdout
    assert text.startswith(f"> VELKOR.NIC.{module.upper()}")
    for heading in ("OPTIONS", "EXAMPLES:", "RETURN VALUES:"):
        assert heading in text, heading
    assert "velkor.nic." + module in text.split("EXAMPLES:", 1)[1] or module == "adapter_info"


def test_validate_modules_finds_nothing(tmp_path):
    """ansible-test's validate-modules (the documentation's schema, and the
    documented options against the ones each module declares, by running it),
    called as ansible-test calls it: ansible-test itself would first install
    its requirements into a virtual environment from the network. Debian's
    python3-voluptuous is the one requirement Debian's ansible-core lacks."""
    try:
        import ansible_test
        import voluptuous  # noqa: F401
    except ImportError as e:
        pytest.skip(f"validate-modules needs {e.name} (scripts/setup.sh installs python3-voluptuous)")
    validate = os.path.join(os.path.dirname(ansible_test.__file__), "_util", "controller", "sanity",
                            "validate-modules", "validate.py")
    tree = tmp_path / "ansible_collections" / "velkor" / "nic"
    shutil.copytree(fleet.COLLECTION, tree)
    env = {**os.environ, "ANSIBLE_COLLECTIONS_PATH": str(tmp_path), "ANSIBLE_COLLECTIONS_SCAN_SYS_PATH": "False",
           "ANSIBLE_HOME": str(tmp_path / "home"), "ANSIBLE_LOCAL_TEMP": str(tmp_path / "tmp")}
    modules = [f"plugins/modules/{module}.py" for module in MODULES]
    result = fleet.run(["/usr/bin/python3", validate, "--format", "json", "--arg-spec",
                        "--collection", "ansible_collections/velkor/nic", "--collection-version", "1.0.0", *modules],
                       cwd=tree, env=env)
    assert result.returncode in (0, 3) and not result.stderr, result.stderr  # 3: messages follow
    ignored = set()
    for line in (tree / "tests" / "sanity" / "ignore-2.14.txt").read_text().splitlines():
        path, test = line.split("#")[0].split()
        ignored.add((path, test.split(":", 1)[1]))
    found = [(path, item["code"], item["msg"]) for path, messages in json.loads(result.stdout).items()
             for item in messages["errors"] + messages["warnings"] if (path, item["code"]) not in ignored]
    assert not found
    assert sorted(json.loads(result.stdout)) == modules


def test_the_offline_sanity_tests_pass(tmp_path):
    """ansible-test sanity, for the tests that need no virtual environment
    with requirements from the network (the others are skipped by name)."""
    if not shutil.which("ansible-test"):
        pytest.skip("ansible-test is not installed (ansible-core)")
    tree = tmp_path / "ansible_collections" / "velkor" / "nic"
    shutil.copytree(fleet.COLLECTION, tree)
    # validate-modules runs above without ansible-test.
    needs_network = ["ansible-doc", "import", "pep8", "pylint", "runtime-metadata", "validate-modules", "yamllint",
                     "pslint", "shellcheck"]
    # ansible-test lists a collection's files through git where it is a
    # repository; a bare copy is read as it is.
    skip = [arg for name in needs_network for arg in ("--skip-test", name)]
    env = {**os.environ, "HOME": str(tmp_path / "home"), "ANSIBLE_COLLECTIONS_SCAN_SYS_PATH": "False"}
    result = fleet.run(["ansible-test", "sanity", "--python", "3.11", *skip], cwd=tree, env=env, timeout=240)
    assert result.returncode == 0, result.stdout + result.stderr
    ran = re.findall(r'Running sanity test "([^"]+)"', result.stdout + result.stderr)
    for name in ("compile", "shebang", "future-import-boilerplate", "metaclass-boilerplate", "no-assert",
                 "use-argspec-type-path", "line-endings"):
        assert name in ran, name


def test_velkorctl_is_the_first_on_path_before_the_usual_folders(collections, tmp_path):
    """A velkorctl earlier on the target's PATH is the one run, and
    /usr/local/bin's only where PATH has none: adapter_info run as Ansible
    runs it, in a mount namespace of the test's own with a tmpfs over
    /usr/local/bin, so that the machine's own folder is not touched."""
    if os.geteuid() != 0 or not shutil.which("unshare"):
        pytest.skip("a mount namespace of the test's own needs root and unshare")
    _, folder = collections
    module = folder / "ansible_collections" / "velkor" / "nic" / "plugins" / "modules" / "adapter_info.py"
    (tmp_path / "path").mkdir()
    (tmp_path / "local").mkdir()
    for where, said in (("path", "on PATH"), ("local", "in /usr/local/bin")):
        fake = tmp_path / where / "velkorctl"
        fake.write_text("#!/bin/sh\necho '" + json.dumps({"schemaVersion": 1, "adapters": [{"description": said}]}) +
                        "'\n")
        fake.chmod(0o755)
    (tmp_path / "args.json").write_text(json.dumps({"ANSIBLE_MODULE_ARGS": {}}))
    found = []
    for path in (f"{tmp_path / 'path'}:/usr/bin:/bin", "/usr/bin:/bin"):
        script = (f"mount -t tmpfs tmpfs /usr/local/bin && cp {tmp_path / 'local' / 'velkorctl'} /usr/local/bin/ && "
                  f"PATH={path} exec /usr/bin/python3 {module} {tmp_path / 'args.json'}")
        ran = fleet.run(["unshare", "--mount", "--propagation", "private", "sh", "-c", script],
                        env={**os.environ, "PYTHONPATH": str(folder)}, timeout=60)
        assert ran.returncode == 0, ran.stdout + ran.stderr
        found.append(json.loads(ran.stdout)["adapters"][0]["description"])
    assert found[0] == "on PATH"
    if not os.path.exists("/usr/bin/velkorctl"):
        assert found[1] == "in /usr/local/bin"


@pytest.mark.parametrize("readme, heading", [("README.md", "### Many machines"), ("ansible/README.md", "## Using it")])
def test_the_readmes_show_the_playbook_the_fleet_runs(readme, heading):
    section = _section((fleet.ROOT / readme).read_text(), heading)
    block = re.search(r"```yaml\n(.*?)```", section, re.S).group(1)
    tune = (fleet.EXAMPLES / "tune.yml").read_text()
    # The collection's README leaves out the file's opening comment.
    assert block in (tune, tune.split("\n", 2)[2] if tune.startswith("#") else tune)


def _section(text, heading):
    """The lines under heading (with its #s) to the next heading of the same
    level or above; a # line inside a code block (a YAML comment) is none."""
    level = len(heading.split(" ")[0])
    lines = text.split("\n")
    start = lines.index(heading) + 1
    fenced = False
    for end in range(start, len(lines)):
        if lines[end].startswith("```"):
            fenced = not fenced
        elif not fenced and re.match(rf"#{{1,{level}}} ", lines[end]):
            break
    else:
        end = len(lines)
    return "\n".join(lines[start:end])
