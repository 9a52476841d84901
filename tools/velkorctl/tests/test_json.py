"""--json as programs read it: every document validates against the schema
that is installed beside the manual page, and set and reset say per adapter
and per property what was, what is, and whether anything changed, so that a
second run of the same command changes nothing and says so.
"""

import copy
import json
import os
import subprocess

import jsonschema
import pytest

from velkorctl_env import environment

VELKORCTL = os.environ.get("VELKORCTL", "velkorctl")
SCHEMA_FILE = os.environ.get("VELKORCTL_SCHEMA",
                             os.path.join(os.path.dirname(__file__), "..", "..", "..", "docs", "velkorctl.schema.json"))
CLASS = "SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e972-e325-11ce-bfc1-08002be10318}\\"


@pytest.fixture(scope="module")
def schema():
    with open(SCHEMA_FILE) as file:
        document = json.load(file)
    jsonschema.Draft202012Validator.check_schema(document)
    return document


def validator(schema, kind):
    """The validator of one kind of document: list, show, result, codes."""
    return jsonschema.Draft202012Validator({**schema, "anyOf": [{"$ref": f"#/$defs/{kind}"}]})


def run(*args, machine=None):
    command = [VELKORCTL, *args] + (["--machine", str(machine)] if machine else [])
    return subprocess.run(command, capture_output=True, text=True, timeout=60,
                          env=environment(machine=None if machine else "demo",
                                          extra={"XDG_STATE_HOME": "/dev/null/no-state", "LC_ALL": "C.UTF-8"}))


@pytest.fixture(scope="module")
def demo():
    result = run("dump-machine")
    assert result.returncode == 0, result.stderr
    return json.loads(result.stdout)


@pytest.fixture
def machine(tmp_path, demo):
    def write(edit=None):
        description = copy.deepcopy(demo)
        if edit:
            edit(description)
        path = tmp_path / "machine.json"
        path.write_text(json.dumps(description))
        return path

    return write


def document(result, status=0):
    assert result.returncode == status, result.stderr
    assert result.stdout.count("\n") == 1, result.stdout
    return json.loads(result.stdout)


@pytest.mark.parametrize("kind, args", [
    ("list", ["list"]),
    ("list", ["list", "--all"]),
    ("show", ["show", "0"]),
    ("show", ["show", "2"]),
    ("show", ["show", "--description", "*e*"]),
    ("show", ["show", "--all"]),
    ("codes", ["codes"]),
])
def test_reading_commands_print_their_documented_kind(schema, kind, args):
    validator(schema, kind).validate(document(run("-j", *args)))


@pytest.mark.parametrize("args, status", [
    (["set", "0", "rx", "512"], 0),
    (["set", "0", "rx", "256"], 0),                    # already in place
    (["set", "--all", "jumbo", "on", "--dry-run"], 0),
    (["set", "0", "rx", "512", "tx", "4096"], 4),       # refused before any write
    (["set", "--all", "rx", "512"], 5),
    (["set", "7", "rx", "512"], 3),                     # past the list
    (["set", "0", "jumbo", "on", "--restart"], 0),
    (["reset", "2"], 0),
    (["reset", "--all", "--dry-run"], 0),
    (["reset", "7"], 3),
])
def test_changing_commands_print_a_result_even_when_they_fail(schema, machine, args, status):
    validator(schema, "result").validate(document(run("-j", *args, machine=machine()), status))


def test_a_change_says_before_after_and_changed_and_a_second_run_changes_nothing(machine):
    path = machine()
    first = document(run("-j", "set", "--description", "*i*", "rx", "1024", "jumbo", "on", machine=path))
    assert first["changed"] is True and first["dryRun"] is False
    adapter = first["adapters"][0]
    assert (adapter["index"], adapter["changed"]) == (0, True)
    rx, jumbo = adapter["properties"]
    assert (rx["property"], rx["asked"], rx["before"], rx["after"], rx["changed"]) == ("rx", "1024", 256, 1024, True)
    assert (jumbo["before"], jumbo["after"], jumbo["changed"]) == (1514, 9014, True)
    assert rx["status"]["name"] == "NIC_SUCCESS" and adapter["restart"] is None

    written = path.read_bytes()
    again = document(run("-j", "set", "--description", "*i*", "rx", "1024", "jumbo", "on", machine=path))
    assert again["changed"] is False
    for entry in again["adapters"]:
        assert entry["changed"] is False
        assert all(not p["changed"] and p["before"] == p["after"] for p in entry["properties"])
    # Nothing was written, so the machine file was not even saved again.
    assert path.read_bytes() == written


def test_a_refused_change_names_its_status_and_writes_nothing(machine):
    path = machine()
    before = path.read_bytes()
    out = document(run("-j", "set", "--all", "tx", "256", machine=path), 5)
    assert out["status"]["name"] == "NIC_ERR_UNSUPPORTED" and out["changed"] is False
    refused = [a for a in out["adapters"] if a["status"]["status"] != 0]
    assert [a["index"] for a in refused] == [2]
    assert refused[0]["properties"][0]["status"]["message"] == "the adapter does not offer this property"
    assert path.read_bytes() == before


def test_a_write_failing_part_way_tells_each_property(machine):
    path = machine(lambda d: d.setdefault("faults", {}).update(failSetValueCall=2))
    out = document(run("-j", "set", "0", "rx", "512", "tx", "1024", "jumbo", "on", machine=path), 6)
    rx, tx, jumbo = out["adapters"][0]["properties"]
    assert (rx["changed"], rx["after"]) == (True, 512)
    assert (tx["changed"], tx["after"], tx["status"]["name"]) == (False, 512, "NIC_ERR_SET_TXBUF")
    assert (jumbo["changed"], jumbo["status"]) == (False, None)  # never tried
    assert out["status"]["name"] == "NIC_ERR_SET_TXBUF"


def test_a_dry_run_says_what_would_change(machine):
    path = machine()
    before = path.read_bytes()
    out = document(run("-j", "set", "0", "rx", "512", "tx", "512", "--dry-run", machine=path))
    assert out["dryRun"] is True and out["changed"] is True
    rx, tx = out["adapters"][0]["properties"]
    assert (rx["before"], rx["after"], rx["changed"]) == (256, 512, True)
    assert (tx["before"], tx["after"], tx["changed"]) == (512, 512, False)
    assert path.read_bytes() == before


def test_reset_says_which_adapters_restarted(machine):
    path = machine()
    out = document(run("-j", "reset", "--all", machine=path))
    assert [(a["index"], a["changed"], a["restart"]["name"]) for a in out["adapters"]] == [
        (0, True, "NIC_SUCCESS"), (1, True, "NIC_SUCCESS"), (2, True, "NIC_SUCCESS")]
    assert json.loads(run("-j", "list", machine=path).stdout)["adapters"][2]["enabled"] is True


def test_codes_keep_the_public_words_and_add_the_linux_ones():
    out = document(run("-j", "codes"))
    rows = {row["name"]: row for row in out["statuses"]}
    assert rows["NIC_ERR_SET_RXBUF"]["message"] == "writing the receive-buffers setting to the adapter's driver key failed"
    assert rows["NIC_ERR_SET_RXBUF"]["linux"]["message"] == "the kernel refused to change the interface's receive ring size"
    for row in out["statuses"]:
        for word in ("driver key", "Device Manager", "Velkor.dll", "Run as administrator", "elevated"):
            assert word not in row["linux"]["message"] + row["linux"]["advice"], (row["name"], word)
