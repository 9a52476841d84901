"""velkorctl as a user runs it: on the demo machine and on machine files.

VELKORCTL names the program under test.
"""

import copy
import json
import os
import subprocess
import unicodedata

import pytest

from velkorctl_env import environment

VELKORCTL = os.environ.get("VELKORCTL", "velkorctl")
CLASS_ROOT = "SYSTEM\\CurrentControlSet\\Control\\Class\\"
CLASS = CLASS_ROOT + "{4d36e972-e325-11ce-bfc1-08002be10318}\\"
DASH = "\u2014"


def run(*args, machine=None, env=None):
    command = [VELKORCTL, *args] + (["--machine", str(machine)] if machine else [])
    return subprocess.run(command, capture_output=True, text=True, env=environment(extra=env), timeout=60)


@pytest.fixture(autouse=True)
def state_folder(tmp_path_factory, monkeypatch):
    """Each test starts the demo machine afresh, in a state folder of its own."""
    folder = tmp_path_factory.mktemp("state")
    monkeypatch.setenv("XDG_STATE_HOME", str(folder))
    monkeypatch.setenv("LC_ALL", "C.UTF-8")  # the em dash is printed only where the locale can show it
    return folder


def ok(*args, machine=None):
    result = run(*args, machine=machine)
    assert result.returncode == 0, result.stderr
    return result.stdout


@pytest.fixture(scope="session")
def demo():
    # Made before any test's own state folder: the built-in demo machine,
    # whatever the user's state holds.
    result = run("dump-machine", env={"XDG_STATE_HOME": "/dev/null/no-state"})
    assert result.returncode == 0, result.stderr
    return json.loads(result.stdout)


@pytest.fixture(scope="session")
def codes():
    return {row["status"]: row for row in json.loads(ok("codes", "--json"))["statuses"]}


@pytest.fixture
def machine(tmp_path, demo):
    """Writes the demo machine, changed by edit(description), to a file."""

    def write(edit=None, name="machine.json"):
        description = copy.deepcopy(demo)
        if edit:
            edit(description)
        path = tmp_path / name
        path.write_text(json.dumps(description, indent=2))
        return path

    return write


def adapters(machine_path=None):
    return json.loads(ok("list", "--json", machine=machine_path))["adapters"]


# ------------------------------------------------------------------ list/show

def test_list_shows_the_wired_adapters_of_the_demo_machine():
    lines = ok("list").splitlines()
    assert lines[0].split() == ["#", "Name", "Description", "MAC", "Speed", "State", "Jumbo", "Rx", "Tx"]
    rows = lines[1:]
    assert len(rows) == 3  # the wireless and the virtual adapter are left out
    # A stand-in machine is a Windows machine: its adapters by their
    # connection names, its MACs as Windows writes them.
    assert rows[0].split() == ["0", "Ethernet", "Intel(R)", "Ethernet", "Connection", "(7)", "I219-LM",
                               "8C-EC-4B-5A-2E-91", "1G", "up", "off", "256", "512"]
    assert rows[1].split()[:3] == ["1", "Ethernet", "2"]
    assert rows[1].split()[-6:] == ["00-1F-C6-3B-9A-52", DASH, "down", "off", "512", "256"]
    # Disabled: Windows lists it in no IP Helper table, so no text, address or
    # speed; its device instance ID says which one it is, and its connection
    # keeps its name.
    assert rows[2].split() == ["2", "Ethernet", "3", "USB\\VID_0BDA&PID_8153\\000001000000", DASH, DASH, "disabled",
                               "on", DASH, DASH]
    # Columns line up: each row's MAC starts where the header's does.
    column = lines[0].index("MAC")
    assert rows[0][column:].startswith("8C-EC") and rows[1][column:].startswith("00-1F")


def test_list_json_is_the_documented_schema():
    document = json.loads(ok("list", "--json"))
    assert document["schemaVersion"] == 2
    first, second, third = document["adapters"]
    assert first == {
        "index": 0,
        "name": "Ethernet",
        "description": "Intel(R) Ethernet Connection (7) I219-LM",
        "macAddress": "8C-EC-4B-5A-2E-91",
        "mac": "8c:ec:4b:5a:2e:91",
        "linkSpeedMbps": 1000,
        "connected": True,
        "enabled": True,
        "driverKey": "{4d36e972-e325-11ce-bfc1-08002be10318}\\0001",
        "deviceInstanceId": "PCI\\VEN_8086&DEV_15BB&SUBSYS_08711028&REV_10\\3&11583659&0&FE",
        "netCfgInstanceId": "{B5E7C2A1-3F4D-4B8E-9C61-2A7D5E0F1C34}",
        "jumboPacket": {"offered": True, "current": 1514, "on": False, "onValue": 9014, "offValue": 1514},
        "receiveBuffers": {"offered": True, "current": 256, "min": 80, "max": 2048, "step": 8},
        "transmitBuffers": {"offered": True, "current": 512, "min": 80, "max": 2048, "step": 8},
    }
    assert (second["linkSpeedMbps"], second["connected"]) == (None, False)
    assert second["receiveBuffers"] == {"offered": True, "current": 512, "min": 128, "max": 1024, "step": 64}
    assert (third["enabled"], third["description"], third["macAddress"]) == (False, "", "")
    assert third["jumboPacket"]["on"] is True
    assert third["receiveBuffers"] == {"offered": False, "current": None, "min": None, "max": None, "step": None}


def test_show_json_is_the_list_entry():
    listed = adapters()
    for entry in listed:
        shown = json.loads(ok("show", str(entry["index"]), "--json"))
        properties = shown["adapter"].pop("properties")
        assert shown == {"schemaVersion": 2, "adapter": entry}
        assert properties and all(p["name"] for p in properties)


def test_show_text_gives_the_allowed_values():
    text = ok("show", "0")
    assert "Adapter 0: Intel(R) Ethernet Connection (7) I219-LM" in text
    assert "1514 (off); on = 9014, off = 1514" in text
    assert "256; allowed 80 to 2048, step 8" in text
    assert "Device instance   PCI\\VEN_8086&DEV_15BB" in text
    text = ok("show", "2")
    assert "9014 (on)" in text
    assert f"Receive buffers   {DASH} (not offered)" in text


def test_descriptions_print_as_utf8_with_bad_units_replaced(machine):
    def edit(d):
        # A non-BMP character as a surrogate pair, then a lone high surrogate.
        d["adapters"][0]["description"] = [0x4E, 0xD83D, 0xDE80, 0xD800, 0x49, 0x43]

    path = machine(edit)
    assert adapters(path)[0]["description"] == "N\U0001F680\uFFFDIC"
    assert "N\U0001F680\uFFFDIC" in ok("list", machine=path)


def test_wide_characters_keep_the_columns_aligned(machine):
    path = machine(lambda d: d["adapters"][0].update(description="Realtek 网卡 GbE"))

    def width(text):
        return sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in text)

    header, first, second, _ = ok("list", machine=path).splitlines()
    column = width(header[:header.index("MAC")])
    assert width(first[:first.index("8C-EC")]) == column
    assert width(second[:second.index("00-1F")]) == column


def test_show_tells_a_value_that_cannot_be_changed(machine):
    text = ok("show", "0", machine=machine(_incomplete_receive_description))
    assert "Receive buffers   256 (not changeable: the driver describes it incompletely)" in text


# ------------------------------------------------------------------------ set

@pytest.mark.parametrize("index, prop, value, field, keyword, expected", [
    (0, "rx", "512", "receiveBuffers", "*ReceiveBuffers", 512),
    (0, "rx", "80", "receiveBuffers", "*ReceiveBuffers", 80),  # both bounds are allowed
    (0, "tx", "2048", "transmitBuffers", "*TransmitBuffers", 2048),
    (0, "jumbo", "on", "jumboPacket", "*JumboPacket", 9014),
    (1, "rx", "1024", "receiveBuffers", "RxBufferSize", 1024),  # the older keywords
    (1, "jumbo", "on", "jumboPacket", "MaxPacketSize", 9014),
    (2, "jumbo", "off", "jumboPacket", "*JumboPacket", 1514),   # a disabled adapter still takes it
])
def test_set_is_written_back_to_the_machine_file(machine, index, prop, value, field, keyword, expected):
    path = machine()
    driver_key = adapters(path)[index]["driverKey"]
    assert ok("set", str(index), prop, value, machine=path).startswith("Set ")
    assert adapters(path)[index][field]["current"] == expected
    # Kept the way the driver key keeps it: decimal text under the keyword.
    assert json.loads(path.read_text())["registry"][CLASS_ROOT + driver_key][keyword] == str(expected)


def test_reset_is_written_back_and_enables_a_disabled_adapter(machine):
    path = machine()
    assert 'Restarted "Ethernet 3"' in ok("reset", "2", machine=path)
    assert adapters(path)[2]["enabled"] is True


def test_props_opens_the_property_sheet():
    assert ok("props", "0").startswith('Opened the property sheet of "Ethernet".')


REFUSALS = [
    # args, exit status, status name, words of the detail line
    (["set", "0", "rx", "5000"], 4, "NIC_ERR_PARAM", "80 to 2048 in steps of 8; you asked for 5000"),
    (["set", "0", "rx", "79"], 4, "NIC_ERR_PARAM", "80 to 2048"),
    (["set", "0", "tx", "2049"], 4, "NIC_ERR_PARAM", "80 to 2048"),
    (["set", "1", "tx", "-1"], 4, "NIC_ERR_PARAM", "128 to 1024 in steps of 64"),
    (["set", "2", "rx", "256"], 5, "NIC_ERR_UNSUPPORTED", "has no receive buffers setting"),
    (["set", "2", "tx", "256"], 5, "NIC_ERR_UNSUPPORTED", "has no transmit buffers setting"),
    (["set", "3", "jumbo", "on"], 3, "NIC_ERR_INDEX", "3 adapters, indexes 0 to 2; you asked for 3"),
]


@pytest.mark.parametrize("args, status, name, detail", REFUSALS)
def test_refused_set_writes_nothing_and_says_why(machine, codes, args, status, name, detail):
    path = machine()
    before = path.read_bytes()
    result = run(*args, machine=path)
    assert result.returncode == status
    assert name in result.stderr and detail in result.stderr
    row = next(r for r in codes.values() if r["name"] == name)
    assert row["message"] in result.stderr and row["advice"] in result.stderr
    assert path.read_bytes() == before


def test_step_is_advice_not_a_rule(machine):
    path = machine()
    result = run("set", "0", "rx", "301", machine=path)
    assert result.returncode == 0
    assert "not 80 plus a multiple of the step 8" in result.stderr
    assert adapters(path)[0]["receiveBuffers"]["current"] == 301


def _step_64(d):
    d["registry"][CLASS + "0001\\Ndi\\Params\\*ReceiveBuffers"]["step"] = "64"


@pytest.mark.parametrize("value, noted", [("208", False), ("80", False), ("2000", False), ("200", True), ("256", True)])
def test_the_step_is_counted_from_the_minimum(machine, value, noted):
    # 80 is no multiple of 64: 208 is 80 + 2 * 64, on the step; counted from
    # 0 it would not be, and 256 would.
    path = machine(_step_64)
    result = run("set", "0", "rx", value, "--dry-run", machine=path)
    assert result.returncode == 0, result.stderr
    assert ("not 80 plus a multiple of the step 64" in result.stderr) == noted, result.stderr


def _incomplete_receive_description(d):
    # The current value is there, the driver's description lacks its step:
    # the record shows a value, but the library has no keyword to write.
    del d["registry"][CLASS + "0001\\Ndi\\Params\\*ReceiveBuffers"]["step"]


DRY_RUNS = [
    (None, ["0", "rx", "512"], 0),
    (None, ["0", "jumbo", "on"], 0),
    (None, ["0", "rx", "2049"], 4),
    (None, ["2", "tx", "100"], 5),
    (None, ["9", "rx", "100"], 3),
    (_incomplete_receive_description, ["0", "rx", "512"], 5),
]


@pytest.mark.parametrize("edit, args, status", DRY_RUNS)
def test_dry_run_answers_as_the_setter_and_writes_nothing(machine, edit, args, status):
    path = machine(edit)
    before = path.read_bytes()
    dry = run("set", *args, "--dry-run", machine=path)
    assert dry.returncode == status, dry.stderr
    assert path.read_bytes() == before
    if status == 0:
        assert dry.stdout.startswith("Dry run: would set") and "Nothing was written" in dry.stdout
    real = run("set", *args, machine=path)
    assert real.returncode == status
    assert dry.stderr.splitlines()[:2] == real.stderr.splitlines()[:2]


# ---------------------------------------------------------- statuses and exits

def _fault(**faults):
    return lambda d: d.setdefault("faults", {}).update(faults)


def _strings(**strings):
    return lambda d: d.setdefault("strings", {}).update({k.lstrip("s"): v for k, v in strings.items()})


def _devmgr(mode):
    return lambda d: d.update(devmgr=mode)


FAILURES = [
    # edit of the demo machine, command, exit status, status name
    (_fault(classDevsFail=True), ["list"], 9, "NIC_ERR_DEVICE_SCAN"),
    (_fault(failAllocations=True), ["show", "0"], 11, "NIC_ERR_NO_MEMORY"),
    (_strings(s101=None), ["list"], 10, "NIC_ERR_JUMBO_KEYWORDS"),
    (_strings(s102=None), ["list", "--json"], 10, "NIC_ERR_RXBUF_KEYWORDS"),
    (_strings(s103=None), ["list"], 10, "NIC_ERR_TXBUF_KEYWORDS"),
    (_fault(denyRegistryWrites=True), ["set", "0", "jumbo", "on"], 6, "NIC_ERR_SET_JUMBO"),
    (_fault(denyRegistryWrites=True), ["set", "0", "rx", "512"], 6, "NIC_ERR_SET_RXBUF"),
    (_fault(failSetValue=True), ["set", "0", "tx", "1024"], 6, "NIC_ERR_SET_TXBUF"),
    (_fault(failCallClassInstallerCall=1), ["reset", "0"], 7, "NIC_ERR_RESTART"),
    (_devmgr("absent"), ["props", "0"], 8, "NIC_ERR_PROP_DIALOG"),
    (_devmgr("noEntry"), ["props", "1"], 8, "NIC_ERR_PROP_DIALOG"),
    (None, ["show", "3"], 3, "NIC_ERR_INDEX"),
    (None, ["reset", "3"], 3, "NIC_ERR_INDEX"),
    (None, ["props", "4294967295"], 3, "NIC_ERR_INDEX"),
]


@pytest.mark.parametrize("edit, args, status, name", FAILURES)
def test_each_status_has_its_message_and_exit_status(machine, codes, edit, args, status, name):
    path = machine(edit)
    before = path.read_bytes()
    result = run(*args, machine=path)
    row = next(r for r in codes.values() if r["name"] == name)
    assert result.returncode == status == row["exitCode"]
    assert result.stdout == ""
    first = result.stderr.splitlines()[0]
    assert first.startswith("velkorctl: cannot ")
    assert first.endswith(f"{row['message']} [{name}, {row['status']}]")
    assert row["advice"] in result.stderr
    assert path.read_bytes() == before


def test_a_failed_write_says_an_administrator_is_needed(machine):
    result = run("set", "0", "rx", "512", machine=machine(_fault(denyRegistryWrites=True)))
    assert "needs an administrator" in result.stderr


def test_codes_cover_every_status_with_one_exit_status_per_kind(codes):
    assert sorted(codes) == list(range(-14, 1))
    kinds = {
        3: {-1}, 4: {-2}, 5: {-8}, 6: {-3, -4, -5, -14}, 7: {-10}, 8: {-7}, 9: {-6}, 10: {-11, -12, -13}, 11: {-9},
    }
    for exit_status, statuses in kinds.items():
        assert {s for s, r in codes.items() if r["exitCode"] == exit_status} == statuses
    assert codes[0]["exitCode"] == 0
    assert all(r["message"] and r["advice"] for s, r in codes.items() if s != 0)


@pytest.mark.parametrize("args", [
    [],
    ["frobnicate"],
    ["show"],
    ["show", "0", "1"],
    ["show", "-1"],
    ["set", "0", "", "100"],
    ["set", "0", "rx", "many"],
    ["set", "0", "rx", "99999999999"],
    ["set", "0", "jumbo", "maybe"],
    ["reset", "4294967296"],
])
def test_a_wrong_command_line_is_a_usage_error(args):
    result = run(*args)
    assert result.returncode == 2
    assert result.stdout == "" and result.stderr


# ----------------------------------------------------------- machine files

def test_a_machine_file_that_cannot_be_read_is_its_own_exit_status(tmp_path, machine):
    missing = run("list", machine=tmp_path / "absent.json")
    assert missing.returncode == 12 and "cannot open" in missing.stderr

    broken = tmp_path / "broken.json"
    broken.write_text("{ not json")
    assert run("list", machine=broken).returncode == 12

    misspelt = machine(lambda d: d["devices"][0].update(enumerater="PCI"))
    result = run("list", machine=misspelt)
    assert result.returncode == 12 and "devices[0].enumerater: unknown field" in result.stderr


def test_dump_machine_of_a_file_is_the_file(machine):
    path = machine()
    assert json.loads(ok("dump-machine", machine=path)) == json.loads(path.read_text())


# ------------------------------------------------------------- selection

def _named(d):
    # The live Linux machine names an adapter by its interface name; the
    # other two keep their GUIDs and connection names ("Ethernet 2",
    # "Ethernet 3").
    d["registry"][CLASS + "0001"]["NetCfgInstanceId"] = "eth0"
    d["adapters"][0]["adapterName"] = "eth0"


@pytest.mark.parametrize("selector, indexes", [
    ("1", [1]),
    ("001", [1]),                                      # numbers stay indexes
    ("eth0", [0]),
    ("ETH0", [0]),
    ("8C-EC-4B-5A-2E-91", [0]),
    ("8c:ec:4b:5a:2e:91", [0]),
    ("8cec.4b5a.2e91", [0]),
    ("00-1f-c6-3b-9a-52", [1]),
    ("{7a2d4f90-1c3e-4b5a-a8d6-93e0f1b2c4d5}", [1]),   # a GUID, in any case
    ("marvell yukon 88E8057 PCI-E gigabit ethernet controller", [1]),   # a whole description
    ("Ethernet 2", [1]),                               # a connection name
    ("*", [0, 1, 2]),                                  # a pattern of names alone: never GUIDs nor descriptions
    ("*2", [1]),
    ("eth*", [0, 1, 2]),
    ("ETH?", [0]),
    ("*I219*", None),                                  # a description's, which chooses nothing
    (["--description", "intel*"], [0]),                # descriptions when asked for
    (["--description", "*GIGABIT*"], [1]),
    (["--description", "*Connection (?) I219*"], [0]),
    (["--description", "*e*"], [0, 1]),
    (["--description", "marvell yukon 88E8057 PCI-E gigabit ethernet controller"], [1]),
    (["eth0", "1"], [0, 1]),                           # list takes several, and lists them in list order
    (["1", "ETH?", "8C-EC-4B-5A-2E-91"], [0, 1]),
])
def test_an_adapter_is_named_by_index_name_mac_or_pattern(machine, selector, indexes):
    path = machine(_named)
    words = selector if isinstance(selector, list) else [selector]
    if indexes is None:
        assert run("list", *words, "--json", machine=path).returncode == 3
        return
    listed = json.loads(ok("list", *words, "--json", machine=path))["adapters"]
    assert [a["index"] for a in listed] == indexes
    if len(indexes) == 1 and len(words) == 1 and not any(c in selector for c in "*?"):
        assert json.loads(ok("show", selector, "--json", machine=path))["adapter"]["index"] == indexes[0]
        # Each message names the adapter as the system does.
        assert ok("set", selector, "rx", "1024", "--dry-run", machine=path).startswith(
            "Dry run: would set receive buffers of " + ['"eth0"', '"Ethernet 2"'][indexes[0]] + " ")


@pytest.mark.parametrize("command", [["set", "*I219*", "rx", "512"], ["reset", "*I219*"], ["list", "*I219*"]])
def test_a_pattern_of_a_description_changes_nothing_and_says_how_to_choose_by_description(machine, command):
    path = machine(_named)
    before = path.read_bytes()
    result = run(*command, machine=path)
    assert result.returncode == 3 and result.stdout == ""
    first, *rest = result.stderr.splitlines()
    assert first == "velkorctl: no adapter's name matches \"*I219*\"; 1 adapter's description matches it"
    # The same command with the pattern given to --description, which does it.
    again = rest[-1].split(": ", 1)[1].split()
    assert again[:2] == ["velkorctl", command[0]] and again[again.index("--description") + 1] == "'*I219*'"
    assert path.read_bytes() == before
    assert run(*[w.strip("'") for w in again[1:]]).returncode == 0


def test_list_refuses_an_index_past_the_list_among_several(machine):
    result = run("list", "0", "7", machine=machine())
    assert result.returncode == 3 and "cannot list adapter 7" in result.stderr


# ? stands for one character, however many bytes it takes: "ü" is two in
# UTF-8, "€" three; a pattern that counts bytes names no adapter.
@pytest.mark.parametrize("selector, named", [
    ("M?ller Ethernet ? 100", True),
    ("M??ller*", False),
    ("*Ethernet ??? 100", False),
])
def test_a_question_mark_in_a_pattern_is_one_character_of_a_description(machine, selector, named):
    def edit(d):
        for adapter in d["adapters"]:
            if adapter["description"].startswith("Marvell"):
                adapter["description"] = "Müller Ethernet € 100"
    result = run("list", "--description", selector, "--json", machine=machine(edit))
    if named:
        assert result.returncode == 0, result.stderr
        assert [a["index"] for a in json.loads(result.stdout)["adapters"]] == [1]
    else:
        assert result.returncode == 3, result.stdout + result.stderr


def test_brief_is_one_line_per_adapter_that_awk_splits(machine):
    lines = ok("list", "--brief", machine=machine(_named)).splitlines()
    assert [line.split(" ") for line in lines] == [
        ["0", "eth0", "8C-EC-4B-5A-2E-91", "1G", "up", "off", "256", "512"],
        ["1", "{7A2D4F90-1C3E-4B5A-A8D6-93E0F1B2C4D5}", "00-1F-C6-3B-9A-52", "-", "down", "off", "512", "256"],
        ["2", "{E3B8A6C1-5D2F-4A97-B0C4-6F1D8E2A9B37}", "-", "-", "disabled", "on", "-", "-"],
    ]


def test_brief_keeps_a_name_with_spaces_one_field(machine):
    def edit(d):
        d["registry"][CLASS + "0001"]["NetCfgInstanceId"] = "my nic"
        d["adapters"][0]["adapterName"] = "my nic"

    first = ok("list", "-b", machine=machine(edit)).splitlines()[0]
    assert first.split(" ")[1] == "my\\x20nic" and len(first.split(" ")) == 8


@pytest.mark.parametrize("megabits, shown", [(10, "10M"), (100, "100M"), (1000, "1G"), (2500, "2.5G"),
                                              (10000, "10G"), (25000, "25G"), (1234, "1.234G")])
def test_link_speed_in_the_table_has_no_space(machine, megabits, shown):
    path = machine(lambda d: d["adapters"][0].update(receiveLinkSpeed=megabits * 1000000))
    assert ok("list", "--brief", machine=path).splitlines()[0].split()[3] == shown
    assert ok("list", machine=path).splitlines()[1].split()[-5] == shown


def test_list_shows_names_that_are_not_guids(machine):
    def unnamed(d):
        _named(d)
        for key in [k for k in d["registry"] if k.endswith("\\Connection")]:
            del d["registry"][key]

    header, first, second, _ = ok("list", machine=machine(unnamed)).splitlines()
    assert header.split()[:3] == ["#", "Name", "Description"]
    assert first.split()[1] == "eth0" and second.split()[1] == DASH


def _two_intels(d):
    d["adapters"][2].update(description="Intel(R) 82574L Gigabit Network Connection")
    d["adapters"][0].update(description="Intel(R) 82574L Gigabit Network Connection")


@pytest.mark.parametrize("command", [["set", "intel(r) 82574l gigabit network connection", "rx", "512"],
                                     ["reset", "Intel(R) 82574L Gigabit Network Connection"],
                                     ["props", "--description", "intel*"]])
def test_a_bare_name_of_several_adapters_is_refused_for_a_change(machine, command):
    # A pattern says several are meant; a name two adapters happen to share
    # does not, and props takes one whatever it is given.
    path = machine(_two_intels)
    before = path.read_bytes()
    result = run(*command, machine=path)
    assert result.returncode == 2, result.stderr
    assert "matches 2 adapters" in result.stderr
    assert 'The matches: "Ethernet"; "Ethernet 2".' in result.stderr
    assert path.read_bytes() == before
    selection = command[1:3] if command[1] == "--description" else command[1:2]
    shown = run("show", *selection, "--json", machine=path)
    assert shown.returncode == 0 and len(json.loads(shown.stdout)["adapters"]) == 2


@pytest.mark.parametrize("args, indexes", [
    (["--all"], [0, 1, 2]),
    (["--description", "*e*", "--all"], [0, 1]),
    (["1", "--all"], [1]),
])
def test_all_selects_every_adapter_and_combines_with_a_name(args, indexes):
    assert [a["index"] for a in json.loads(ok("list", "--json", *args))["adapters"]] == indexes


def test_set_changes_every_adapter_a_pattern_names(machine):
    path = machine()
    out = ok("set", "--description", "*gigabit*", "tx", "1024", machine=path).splitlines()
    assert out[0] == 'Set transmit buffers of "Ethernet 2" from 256 to 1024.'
    out = ok("set", "--description", "*e*", "tx", "1024", machine=path).splitlines()
    assert out[:2] == [
        'Set transmit buffers of "Ethernet" from 512 to 1024.',
        'Unchanged: transmit buffers of "Ethernet 2" already at 1024; nothing was written.',
    ]
    assert out[2] == ("The drivers read the new values when the adapters restart: velkorctl reset --description '*e*' "
                      "(or velkorctl set --restart next time).")
    assert [a["transmitBuffers"]["current"] for a in adapters(path)[:2]] == [1024, 1024]


def test_a_plural_set_checks_every_adapter_before_writing_any(machine):
    path = machine()
    before = path.read_bytes()
    result = run("set", "--all", "rx", "1024", machine=path)
    assert result.returncode == 5
    assert result.stderr.startswith('velkorctl: cannot set receive buffers of "Ethernet 3": ')
    assert "Nothing was changed." in result.stderr
    assert path.read_bytes() == before


def test_reset_restarts_every_adapter_a_pattern_names(machine):
    path = machine()
    assert ok("reset", "--description", "*", machine=path).splitlines() == [
        'Restarted "Ethernet".',
        'Restarted "Ethernet 2".',
        'Restarted "Ethernet 3".',
    ]


@pytest.mark.parametrize("option", [["--driver", "e1000e"], ["--bus", "0000:03:00.0"], ["--vendor", "intel"]])
@pytest.mark.parametrize("command", [["list"], ["show"], ["set", "rx", "512"], ["reset"]])
def test_options_only_linux_can_answer_say_so_elsewhere(machine, command, option):
    path = machine()
    before = path.read_bytes()
    result = run(command[0], *option, *command[1:], machine=path)
    assert result.returncode == 2, result.stderr
    assert result.stderr.startswith(f"velkorctl: {option[0]} selects by the interface's driver, bus address or vendor")
    assert path.read_bytes() == before


def test_the_mtu_as_a_number_is_linux_only(machine):
    result = run("set", "0", "mtu", "9000", machine=machine())
    assert result.returncode == 5
    assert "The MTU is set as a number only on the live Linux machine; here use jumbo on or off." in result.stderr


def test_a_value_already_in_place_is_not_written(machine):
    path = machine(_fault(failSetValue=True))   # a write would fail
    out = ok("set", "0", "rx", "256", "jumbo", "off", "--restart", machine=path).splitlines()
    assert out == [
        'Unchanged: receive buffers of "Ethernet" already at 256; nothing was written.',
        'Unchanged: jumbo packets of "Ethernet" already off (1514); nothing was written.',
        "Nothing changed, so nothing was restarted.",
    ]


@pytest.mark.parametrize("selector", ["eth9", "*realtek*", "00-00-00-00-00-00"])
def test_a_name_that_matches_nothing_says_what_there_is(selector):
    result = run("show", selector)
    assert result.returncode == 3
    assert result.stderr.startswith(f'velkorctl: no adapter matches "{selector}"')
    assert 'The adapters: "Ethernet"; "Ethernet 2"; "Ethernet 3".' in result.stderr


# ---------------------------------------------------- several changes at once

def test_set_makes_several_changes_in_order(machine):
    path = machine()
    out = ok("set", "8c:ec:4b:5a:2e:91", "rx", "512", "tx", "1024", "jumbo", "on", machine=path).splitlines()
    assert out[:3] == [
        'Set receive buffers of "Ethernet" from 256 to 512.',
        'Set transmit buffers of "Ethernet" from 512 to 1024.',
        'Set jumbo packets of "Ethernet" from 1514 to on (9014).',
    ]
    assert "restarts: velkorctl reset 8c:ec:4b:5a:2e:91" in out[3]
    first = adapters(path)[0]
    assert (first["receiveBuffers"]["current"], first["transmitBuffers"]["current"],
            first["jumboPacket"]["on"]) == (512, 1024, True)


@pytest.mark.parametrize("args, status, words", [
    (["0", "rx", "512", "tx", "4096"], 4, "you asked for 4096"),
    (["0", "jumbo", "on", "rx", "8"], 4, "80 to 2048"),
    (["2", "jumbo", "off", "rx", "256"], 5, "has no receive buffers setting"),
])
def test_set_checks_every_change_before_making_any(machine, args, status, words):
    path = machine()
    before = path.read_bytes()
    for dry in ([], ["--dry-run"]):
        result = run("set", *args, *dry, machine=path)
        assert result.returncode == status
        assert words in result.stderr and "Nothing was changed." in result.stderr
        assert path.read_bytes() == before


def test_dry_run_shows_each_change(machine):
    out = ok("set", "0", "rx", "512", "jumbo", "on", "--dry-run", "--restart", machine=machine()).splitlines()
    assert out == [
        'Dry run: would set receive buffers of "Ethernet" from 256 to 512.',
        'Dry run: would set jumbo packets of "Ethernet" from 1514 to on (9014).',
        'Dry run: would then restart "Ethernet".',
        "Nothing was written.",
    ]


@pytest.mark.parametrize("changes, words", [
    (["rx"], '"rx" has no value'),
    (["jumbo", "on", "mtu", "9000"], "jumbo and mtu both set the MTU"),
    (["mtu", "9000", "mtu", "1500"], "mtu is given twice"),
    (["mtu", "big"], 'mtu takes a whole number of bytes, not "big"'),
    (["rx", "512", "rx", "256"], "rx is given twice"),
    (["*FlowControl", "0", "flow control", "1"], "*FlowControl and flow control both name *FlowControl"),
    ([], "CHANGES is required"),
])
def test_set_refuses_malformed_changes(changes, words):
    result = run("set", "0", *changes)
    assert result.returncode == 2
    assert result.stderr.startswith("velkorctl: ") and words in result.stderr


def test_set_restart_restarts_after_the_change(machine):
    path = machine()
    out = ok("set", "2", "jumbo", "off", "--restart", machine=path)
    assert 'Restarted "Ethernet 3"' in out and "the new values are in effect" in out
    third = adapters(path)[2]
    assert third["enabled"] is True and third["jumboPacket"]["on"] is False


def test_a_failed_restart_after_set_says_the_values_were_written(machine):
    path = machine(_fault(failCallClassInstallerCall=1))
    result = run("set", "0", "rx", "512", "--restart", machine=path)
    assert result.returncode == 7
    assert 'Set receive buffers of "Ethernet"' in result.stdout
    assert "The new values were written" in result.stderr
    assert adapters(path)[0]["receiveBuffers"]["current"] == 512


def test_a_write_failing_part_way_says_what_was_and_was_not_changed(machine):
    path = machine(_fault(failSetValueCall=2))
    result = run("set", "0", "rx", "512", "tx", "1024", "jumbo", "on", machine=path)
    assert result.returncode == 6 and "NIC_ERR_SET_TXBUF" in result.stderr
    assert "Changed: receive buffers from 256 to 512." in result.stderr
    assert "Not changed: transmit buffers and jumbo packets." in result.stderr
    after = adapters(path)[0]
    assert after["receiveBuffers"]["current"] == 512
    assert after["transmitBuffers"]["current"] == 512 and after["jumboPacket"]["on"] is False


def test_reset_dry_run_says_what_it_would_do(machine):
    path = machine()
    before = path.read_bytes()
    out = ok("reset", "2", "--dry-run", machine=path)
    assert out.startswith('Dry run: would restart "Ethernet 3"')
    assert "comes back enabled" in out
    assert path.read_bytes() == before
    assert run("reset", "7", "--dry-run", machine=path).returncode == 3


# ------------------------------------------------------------ the demo machine

def test_the_demo_machine_keeps_its_changes_until_started_over(state_folder):
    ok("set", "0", "rx", "512")
    assert adapters()[0]["receiveBuffers"]["current"] == 512
    kept = json.loads((state_folder / "velkor" / "demo-machine.json").read_text())
    assert kept["registry"][CLASS + "0001"]["*ReceiveBuffers"] == "512"
    ok("--demo", "reset", "2")
    assert adapters()[2]["enabled"] is True
    assert ok("--reset-demo").startswith("The demo machine starts over")
    assert adapters()[0]["receiveBuffers"]["current"] == 256 and adapters()[2]["enabled"] is False
    ok("set", "0", "tx", "256")
    assert json.loads(ok("--reset-demo", "list", "--json"))["adapters"][0]["transmitBuffers"]["current"] == 512


def test_the_demo_state_goes_to_home_without_xdg_state_home(tmp_path):
    env = {"XDG_STATE_HOME": "", "HOME": str(tmp_path)}
    assert run("set", "0", "rx", "512", env=env).returncode == 0
    assert (tmp_path / ".local" / "state" / "velkor" / "demo-machine.json").is_file()
    assert (tmp_path / ".local" / "state" / "velkor").stat().st_mode & 0o777 == 0o700


def test_without_a_state_folder_the_demo_machine_says_it_forgets():
    result = run("set", "0", "rx", "512", env={"XDG_STATE_HOME": "", "HOME": ""})
    assert result.returncode == 0
    assert "forgets this change" in result.stdout and "dump-machine > m.json" in result.stdout


def test_a_broken_demo_state_is_reported_with_the_way_out(state_folder):
    (state_folder / "velkor").mkdir()
    (state_folder / "velkor" / "demo-machine.json").write_text("{")
    result = run("list")
    assert result.returncode == 12 and "--reset-demo" in result.stderr
    assert run("--reset-demo", "list").returncode == 0


# --------------------------------------------------------------- messages

def _one_error(result):
    """Every error is one line beginning velkorctl:, then indented advice."""
    lines = result.stderr.splitlines()
    assert lines and lines[0].startswith("velkorctl: "), result.stderr
    assert all(line.startswith("  ") for line in lines[1:]), result.stderr
    return lines[0]


@pytest.mark.parametrize("args, first", [
    (["bogus"], 'velkorctl: unknown command "bogus"'),
    (["lst"], 'velkorctl: unknown command "lst"; did you mean "list"?'),
    (["shwo", "0"], 'did you mean "show"?'),
    ([], "velkorctl: a command is required: list, show, get, set"),
    (["help", "sett"], 'did you mean "set"?'),
    (["set", "0", "rx", "99999999999999"], "velkorctl: rx 99999999999999 is out of range (-2147483648 to 2147483647)"),
    (["set", "0", "rx", "-2147483649"], "velkorctl: rx -2147483649 is out of range (-2147483648 to 2147483647)"),
    (["set", "0", "tx", "12x"], 'velkorctl: tx takes a whole number of buffers, not "12x"'),
    (["set", "0", "jumbo", "maybe"], 'velkorctl: jumbo takes on or off, not "maybe"'),
    (["show", "4294967296"], "velkorctl: adapter index 4294967296 is out of range (0 to 4294967295)"),
    (["show", "-1"], "velkorctl: "),
    (["show"], "velkorctl: show: "),
    (["list", "--frobnicate"], "velkorctl: list: "),
    (["--machine"], "velkorctl: "),
    (["--demo", "--machine", "x.json", "list"], "velkorctl: --demo and --reset-demo use the demo machine"),
    (["reset"], "velkorctl: reset: ADAPTER is required, or --all, --description, --driver, --bus or --vendor"),
    (["set", "--all", "rx"], 'velkorctl: set takes PROPERTY VALUE pairs; "rx" has no value'),
    (["list", "--driver", ""], 'velkorctl: --driver needs a value, not ""'),
])
def test_usage_errors_are_one_line_with_advice(args, first):
    result = run(*args)
    assert result.returncode == 2
    assert result.stdout == ""
    line = _one_error(result)
    assert line.startswith(first) if first.startswith("velkorctl:") else first in line
    assert "velkorctl help" in result.stderr


def test_leading_zeros_do_not_make_an_index_large():
    assert ok("show", "00000000001").startswith("Adapter 1: Marvell")


@pytest.mark.parametrize("args, words", [
    (["help"], "Usage: velkorctl [OPTIONS]"),
    (["--help"], "velkorctl set eth0 rx 512 tx 512 jumbo on"),
    (["help", "set"], "velkorctl set eth0 rx 512 tx 512 jumbo on"),
    (["set", "--help"], "Usage: velkorctl set [OPTIONS] [ADAPTER] [CHANGES...]"),
    (["help", "reset"], "velkorctl reset eth0 --dry-run"),
])
def test_help_is_a_command_and_gives_examples(args, words):
    assert words in ok(*args)


def test_every_command_has_examples_in_its_help():
    for command in ["list", "show", "set", "reset", "persist", "unpersist", "props", "codes", "help", "dump-machine"]:
        text = ok("help", command)
        assert "Examples:" in text and f"velkorctl {command}" in text.split("Examples:")[1], command


def test_codes_json_lists_every_exit_status(codes):
    document = json.loads(ok("-j", "codes"))
    exits = {e["exitCode"]: e for e in document["exitStatuses"]}
    assert sorted(exits) == list(range(15))
    for status, row in codes.items():
        assert row["name"] in exits[row["exitCode"]]["statuses"]
    text = ok("codes")
    for code, entry in exits.items():
        assert f"  {code}  " in text and entry["meaning"][:30] in text


@pytest.mark.parametrize("args", [["-j", "list"], ["--json", "list"], ["list", "-j"], ["list", "--json"]])
def test_json_is_asked_for_before_or_after_the_command_and_compact_into_a_pipe(args):
    out = ok(*args)
    assert out.count("\n") == 1 and json.loads(out)["schemaVersion"] == 2
    pretty = ok(*args, "--pretty")
    assert pretty.startswith('{\n  "schemaVersion": 2') and json.loads(pretty) == json.loads(out)


# ----------------------------------------------------- machine file errors

@pytest.mark.parametrize("content, words", [
    (None, "No such file or directory"),
    ("folder", "Is a directory"),
    ("{ not json", "not valid JSON: parse error at line 1, column 4"),
    ('{"version": 1} x', "data after the end of the document at line 1, column 16"),
    ('{"version": 1}\n\0junk', "a NUL byte at line 2, column 1"),
    ('{"version": 1, "version": 1}', "version: duplicate key"),
    ('{"registry": {"SOFTWARE\\\\V": {"a": "1", "a": "2"}}}', 'registry["SOFTWARE\\\\V"]["a"]: duplicate key'),
    ('{"devices": [{}, {"driverKey": "x", "driverKey": "y"}]}', "devices[1].driverKey: duplicate key"),
])
def test_a_machine_file_that_cannot_be_read_says_why(tmp_path, content, words):
    path = tmp_path / "m.json"
    if content == "folder":
        path.mkdir()
    elif content is not None:
        path.write_bytes(content.encode())
    result = run("list", machine=path)
    assert result.returncode == 12
    line = _one_error(result)
    assert line.startswith("velkorctl: cannot use the machine description given with --machine: ")
    assert words in line and "[json.exception" not in result.stderr
    assert "leave out --machine" in result.stderr


@pytest.mark.parametrize("args", [["list"], ["show", "0"], ["set", "0", "rx", "512"], ["set", "0", "rx", "512",
                                  "--dry-run"], ["reset", "0"], ["props", "0"], ["dump-machine"]])
def test_a_broken_velkor_machine_is_reported_once_with_its_source(tmp_path, args):
    path = tmp_path / "m.json"
    path.write_text("{")
    result = run(*args, env={"VELKOR_MACHINE": str(path)})
    assert result.returncode == 12
    assert result.stderr.count(str(path)) == 1 and "stand-in" not in result.stderr
    assert _one_error(result).startswith("velkorctl: cannot use the machine description named by VELKOR_MACHINE")
    assert "unset VELKOR_MACHINE" in result.stderr and "--machine" not in result.stderr


def test_commands_that_need_no_machine_ignore_a_broken_velkor_machine(tmp_path):
    path = tmp_path / "m.json"
    path.write_text("{")
    for args in (["codes"], ["help"], ["--version"]):
        result = run(*args, env={"VELKOR_MACHINE": str(path)})
        assert result.returncode == 0 and result.stderr == ""


def test_velkor_machine_is_used_like_machine(machine):
    path = machine()
    assert run("set", "0", "rx", "512", env={"VELKOR_MACHINE": str(path)}).returncode == 0
    assert adapters(path)[0]["receiveBuffers"]["current"] == 512
