"""velkorctl as a user runs it: on the demo machine and on machine files.

VELKORCTL names the program under test.
"""

import copy
import json
import os
import subprocess
import unicodedata

import pytest

VELKORCTL = os.environ.get("VELKORCTL", "velkorctl")
CLASS_ROOT = "SYSTEM\\CurrentControlSet\\Control\\Class\\"
CLASS = CLASS_ROOT + "{4d36e972-e325-11ce-bfc1-08002be10318}\\"
DASH = "\u2014"


def run(*args, machine=None):
    env = {k: v for k, v in os.environ.items() if k != "VELKOR_MACHINE"}
    command = [VELKORCTL, *args, "--machine", str(machine) if machine else "demo"]
    return subprocess.run(command, capture_output=True, text=True, env=env, timeout=60)


def ok(*args, machine=None):
    result = run(*args, machine=machine)
    assert result.returncode == 0, result.stderr
    return result.stdout


@pytest.fixture(scope="session")
def demo():
    return json.loads(ok("dump-machine"))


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
    assert lines[0].split() == ["#", "Description", "MAC", "address", "Speed", "Connected", "Enabled", "Jumbo",
                                "Rx", "buffers", "Tx", "buffers"]
    rows = lines[1:]
    assert len(rows) == 3  # the wireless and the virtual adapter are left out
    assert rows[0].split() == ["0", "Intel(R)", "Ethernet", "Connection", "(7)", "I219-LM", "8C-EC-4B-5A-2E-91",
                               "1", "Gbit/s", "yes", "yes", "1514", "256", "512"]
    assert rows[1].split()[-7:] == ["00-1F-C6-3B-9A-52", DASH, "no", "yes", "1514", "512", "256"]
    # Disabled: Windows lists it in no IP Helper table, so no text, address or speed.
    assert rows[2].split() == ["2", DASH, DASH, DASH, "no", "no", "9014", DASH, DASH]
    # Columns line up: each row's MAC starts where the header's does.
    column = lines[0].index("MAC address")
    assert rows[0][column:].startswith("8C-EC") and rows[1][column:].startswith("00-1F")


def test_list_json_is_the_documented_schema():
    document = json.loads(ok("list", "--json"))
    assert document["schemaVersion"] == 1
    first, second, third = document["adapters"]
    assert first == {
        "index": 0,
        "description": "Intel(R) Ethernet Connection (7) I219-LM",
        "macAddress": "8C-EC-4B-5A-2E-91",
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
        assert shown == {"schemaVersion": 1, "adapter": entry}


def test_show_text_gives_the_allowed_values():
    text = ok("show", "0")
    assert "Adapter 0: Intel(R) Ethernet Connection (7) I219-LM" in text
    assert "1514 (off); on = 9014, off = 1514" in text
    assert "256; allowed 80 to 2048, step 8" in text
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
    column = width(header[:header.index("MAC address")])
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
    assert "Restarted adapter 2" in ok("reset", "2", machine=path)
    assert adapters(path)[2]["enabled"] is True


def test_props_opens_the_property_sheet():
    assert ok("props", "0").startswith("Opened the property sheet of adapter 0 (Intel(R)")


REFUSALS = [
    # args, exit status, status name, words of the detail line
    (["set", "0", "rx", "5000"], 4, "NIC_ERR_PARAM", "80 to 2048 in steps of 8; you asked for 5000"),
    (["set", "0", "rx", "79"], 4, "NIC_ERR_PARAM", "80 to 2048"),
    (["set", "0", "tx", "2049"], 4, "NIC_ERR_PARAM", "80 to 2048"),
    (["set", "1", "tx", "-1"], 4, "NIC_ERR_PARAM", "128 to 1024 in steps of 64"),
    (["set", "2", "rx", "256"], 5, "NIC_ERR_UNSUPPORTED", "Adapter 2 has no receive buffers setting"),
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
    (_fault(failSetValue=True), ["set", "0", "tx", "512"], 6, "NIC_ERR_SET_TXBUF"),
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
    assert sorted(codes) == list(range(-13, 1))
    kinds = {
        3: {-1}, 4: {-2}, 5: {-8}, 6: {-3, -4, -5}, 7: {-10}, 8: {-7}, 9: {-6}, 10: {-11, -12, -13}, 11: {-9},
    }
    for exit_status, statuses in kinds.items():
        assert {s for s, r in codes.items() if r["exitCode"] == exit_status} == statuses
    assert codes[0]["exitCode"] == 0
    assert all(r["message"] and r["advice"] for s, r in codes.items() if s != 0)


@pytest.mark.parametrize("args", [
    [],
    ["frobnicate"],
    ["show"],
    ["show", "first"],
    ["show", "-1"],
    ["set", "0", "speed", "100"],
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


def test_a_change_that_cannot_be_written_back_is_reported(machine):
    path = machine()
    # A folder where the temporary copy would go stops the write even for root.
    (path.parent / (path.name + ".tmp")).mkdir()
    before = path.read_bytes()
    result = run("set", "0", "rx", "512", machine=path)
    assert result.returncode == 12
    assert "the change was made but cannot be written back" in result.stderr
    assert path.read_bytes() == before


def test_dump_machine_of_a_file_is_the_file(machine):
    path = machine()
    assert json.loads(ok("dump-machine", machine=path)) == json.loads(path.read_text())
