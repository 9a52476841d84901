"""Every advanced property of an adapter, as velkorctl shows, gets and sets
them on the demo machine and machine files: the driver keys' keywords of a
Windows machine (Ndi\\Params), by keyword or display name, values by number
or text, and default.

VELKORCTL names the program under test.
"""

import copy
import json
import os
import subprocess

import pytest

from velkorctl_env import environment

VELKORCTL = os.environ.get("VELKORCTL", "velkorctl")
SCHEMA_FILE = os.environ.get("VELKORCTL_SCHEMA",
                             os.path.join(os.path.dirname(__file__), "..", "..", "..", "docs", "velkorctl.schema.json"))
CLASS = "SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e972-e325-11ce-bfc1-08002be10318}\\"


def run(*args, machine=None):
    command = [VELKORCTL, *args] + (["--machine", str(machine)] if machine else [])
    return subprocess.run(command, capture_output=True, text=True, env=environment(extra={"LC_ALL": "C.UTF-8"}),
                          timeout=60)


def ok(*args, machine=None):
    result = run(*args, machine=machine)
    assert result.returncode == 0, result.stderr
    return result.stdout


@pytest.fixture(autouse=True)
def state_folder(tmp_path_factory, monkeypatch):
    """Each test starts the demo machine afresh, in a state folder of its own."""
    monkeypatch.setenv("XDG_STATE_HOME", str(tmp_path_factory.mktemp("state")))


@pytest.fixture
def machine(tmp_path):
    """The demo machine as a file of the test's own, which set writes back to."""
    demo = json.loads(subprocess.run([VELKORCTL, "dump-machine"], capture_output=True, text=True, check=True,
                                     env=environment(extra={"XDG_STATE_HOME": "/dev/null/no-state"})).stdout)
    path = tmp_path / "machine.json"
    path.write_text(json.dumps(demo, indent=2))
    return path


def stored(path, adapter, keyword):
    """What the machine file's driver key holds under keyword."""
    return json.loads(path.read_text())["registry"][CLASS + adapter].get(keyword)


def validate(kind, document):
    import jsonschema
    with open(SCHEMA_FILE) as file:
        schema = json.load(file)
    jsonschema.Draft202012Validator({**schema, "anyOf": [{"$ref": f"#/$defs/{kind}"}]}).validate(document)


def shown_properties(index):
    return {p["name"]: p for p in json.loads(ok("-j", "show", str(index)))["adapter"]["properties"]}


# -------------------------------------------------------------------- show

def test_show_lists_every_keyword_with_what_it_takes():
    text = ok("show", "0")
    rows = {line.split()[0]: " ".join(line.split()) for line in text.split("  Property ", 1)[1].splitlines()[1:]
            if line.strip()}
    assert len(rows) == 28
    assert "Flow Control" in rows["*FlowControl"]
    assert "3 (Rx & Tx Enabled) 0 (Disabled), 1 (Tx Enabled), 2 (Rx Enabled), 3 (Rx & Tx Enabled); default 3" in \
        rows["*FlowControl"]
    assert rows["VlanID"].endswith("0 to 4094; default 0")
    assert rows["*ReceiveBuffers"].endswith("80 to 2048, step 8; default 256")
    assert rows["NetworkAddress"].endswith("up to 12 characters, stored in capitals; default none")


def test_show_json_describes_each_property_by_its_kind():
    document = json.loads(ok("-j", "show", "*"))
    validate("show", document)
    first = {p["name"]: p for p in document["adapters"][0]["properties"]}
    assert first["VlanID"] == {"name": "VlanID", "displayName": "VLAN ID", "group": "", "kind": "number",
                               "changeable": True, "current": 0, "default": 0, "lastingKey": None,
                               "min": 0, "max": 4094, "step": 1, "base": 10}
    assert [c["value"] for c in first["*FlowControl"]["choices"] if c["selected"]] == ["3"]
    assert (first["NetworkAddress"]["kind"], first["NetworkAddress"]["maxLength"]) == ("text", 12)
    # Each adapter has its driver's own set.
    assert "SecureOnPassword" in {p["name"] for p in document["adapters"][1]["properties"]}


# --------------------------------------------------------------------- get

def test_get_prints_the_values_one_a_line_in_the_order_named():
    assert ok("get", "0", "VlanID", "flow control", "*jumbopacket").splitlines() == ["0", "3", "1514"]
    # set's words for the record's three name the driver's keywords for them.
    assert ok("get", "1", "rx", "jumbo").splitlines() == ok("get", "1", "RxBufferSize", "MaxPacketSize").splitlines()
    document = json.loads(ok("-j", "get", "1", "*FlowControl"))
    validate("get", document)
    assert document["values"][0]["value"] == "3"
    assert document["values"][0]["properties"][0]["displayName"] == "Flow Control"


def test_get_prints_nothing_unless_the_adapter_has_every_property():
    result = run("get", "0", "VlanID", "*NoSuchKeyword")
    assert result.returncode == 5 and result.stdout == ""
    assert "*NoSuchKeyword" in result.stderr and "velkorctl show 0 lists its properties" in result.stderr


# --------------------------------------------------------------------- set

# (adapter, keyword as typed, value as typed, keyword stored, what it then holds)
CHANGES = [
    ("0", "*FlowControl", "0", "*FlowControl", "0"),
    ("0", "Flow Control", "Rx Enabled", "*FlowControl", "2"),      # a display name, and a choice by its text
    ("0", "vlan id", "12", "VlanID", "12"),                        # letter case aside
    ("0", "NetworkAddress", "02aabbccddee", "NetworkAddress", "02AABBCCDDEE"),
    ("1", "*WakeOnMagicPacket", "default", "*WakeOnMagicPacket", "1"),  # the driver's default
]


@pytest.mark.parametrize("adapter, name, value, keyword, after", CHANGES)
def test_set_takes_any_keyword_and_writes_what_the_driver_reads(machine, adapter, name, value, keyword, after):
    subkey = {"0": "0001", "1": "0003"}[adapter]
    document = json.loads(ok("-j", "set", adapter, name, value, machine=machine))
    validate("result", document)
    change = document["adapters"][0]["properties"][0]
    assert (change["names"], change["changed"]) == ([keyword], True)
    assert str(change["after"]) == after
    assert stored(machine, subkey, keyword) == after
    again = json.loads(ok("-j", "set", adapter, name, value, machine=machine))
    assert again["changed"] is False, "a value in place is not written twice"


def test_a_record_property_puts_back_its_default_by_its_keyword(machine):
    ok("set", "1", "rx", "1024", machine=machine)
    out = ok("set", "1", "rx", "default", machine=machine)
    assert 'Set Receive Buffers (RxBufferSize) of "Ethernet 2"' in out and "from 1024 to 512" in out
    assert stored(machine, "0003", "RxBufferSize") == "512"


@pytest.mark.parametrize("changes, status, words", [
    (["VlanID", "4095"], 4, 'Allowed VLAN ID (VlanID) for "Ethernet": '
                            "0 to 4094; default 0; you asked for 4095."),
    (["*FlowControl", "Always"], 4, "0 (Disabled), 1 (Tx Enabled), 2 (Rx Enabled), 3 (Rx & Tx Enabled)"),
    (["*ReceiveBuffers", "100"], 4, "80 to 2048, step 8"),  # the step holds here, unlike rx 100
    (["NetworkAddress", "02AABBCCDDEEFF"], 4, "up to 12 characters"),
    (["*NoSuchKeyword", "1"], 5, 'velkorctl show 0 lists the properties of "Ethernet"'),
])
def test_a_value_the_keyword_does_not_take_is_refused_with_what_it_takes(machine, changes, status, words):
    before = machine.read_text()
    result = run("set", "0", "*EEE", "0", *changes, machine=machine)
    assert result.returncode == status, result.stderr
    assert words in result.stderr and "Nothing was changed." in result.stderr
    assert machine.read_text() == before


def test_dry_run_says_each_change_in_its_values_words(machine):
    out = ok("set", "0", "*FlowControl", "Tx Enabled", "*EEE", "1", "--dry-run", machine=machine)
    assert out.splitlines() == [
        'Dry run: would set Flow Control (*FlowControl) of "Ethernet" '
        "from 3 (Rx & Tx Enabled) to 1 (Tx Enabled).",
        'Dry run: Energy Efficient Ethernet (*EEE) of "Ethernet" already '
        "1 (On); nothing to write.",
        "Nothing was written.",
    ]


def test_a_pattern_changes_the_keyword_of_every_adapter_that_has_it(machine):
    document = json.loads(ok("-j", "set", "*", "*FlowControl", "0", machine=machine))
    assert [a["changed"] for a in document["adapters"]] == [True, True, True]
    assert [stored(machine, key, "*FlowControl") for key in ("0001", "0003", "0004")] == ["0", "0", "0"]
    # Not every driver has every keyword: nothing is written then.
    before = machine.read_text()
    refused = run("set", "*", "VlanID", "5", machine=machine)
    assert refused.returncode == 5 and 'VlanID of "Ethernet 2"' in refused.stderr
    assert machine.read_text() == before


def test_two_words_for_one_keyword_are_refused(machine):
    result = run("set", "0", "rx", "512", "*ReceiveBuffers", "1024", machine=machine)
    assert result.returncode == 2 and "rx and *ReceiveBuffers both name *ReceiveBuffers" in result.stderr
