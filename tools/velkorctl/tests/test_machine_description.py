"""The machine description format, read and written back by the stand-in.

dump-machine prints the machine a description built; for a description
already in the written form that must be the description itself.
"""

import json
import os
import subprocess

import pytest

from velkorctl_env import environment

VELKORCTL = os.environ.get("VELKORCTL", "velkorctl")
KEY = "SOFTWARE\\Velkor\\Test"


def dump(tmp_path, description):
    path = tmp_path / "machine.json"
    path.write_text(json.dumps(description))
    return subprocess.run([VELKORCTL, "dump-machine", "--machine", str(path)],
                          capture_output=True, text=True, env=environment(machine=None), timeout=60)


def saved(tmp_path, description):
    result = dump(tmp_path, description)
    assert result.returncode == 0, result.stderr
    return json.loads(result.stdout)


@pytest.mark.parametrize("value, written", [
    ("plain text", "plain text"),
    ({"type": "sz", "data": "text"}, "text"),
    ({"type": "sz"}, ""),
    ({"type": "expand_sz", "data": "%SystemRoot%\\x"}, None),
    ({"type": "dword", "data": 132}, None),
    ({"type": "dword", "data": "0x84"}, {"type": "dword", "data": 132}),
    ({"type": "qword", "data": 18446744073709551615}, None),
    ({"type": "binary", "data": "00 1b:2C"}, {"type": "binary", "data": "001B2C"}),
    ({"type": "binary"}, {"type": "binary", "data": ""}),
    ({"type": "multi_sz", "data": ["ethernet", "wifi"]}, None),
    ({"type": "multi_sz", "data": []}, None),
    ({"type": "none"}, None),
    # Raw bytes, kept as such when no plainer form says the same.
    ({"type": "sz", "hex": "4142"}, None),              # no terminating NUL
    ({"type": "sz", "hex": "41420043"}, None),          # a NUL inside
    ({"type": "sz", "hex": "414200"}, "AB"),
    ({"type": "sz", "hex": "C300"}, None),              # not UTF-8
    ({"type": "dword", "hex": "0102"}, None),           # too short for a dword
    ({"type": "multi_sz", "hex": "410000420000"}, None),  # an empty string inside
    ({"type": 42, "hex": "01"}, None),
])
def test_every_value_form_is_written_back_as_it_was_meant(tmp_path, value, written):
    registry = saved(tmp_path, {"registry": {KEY: {"v": value}}})["registry"]
    assert registry[KEY]["v"] == (value if written is None else written)


def test_a_written_description_reads_back_unchanged(tmp_path):
    description = {
        "version": 1,
        "devices": [
            {"enumerator": "PCI", "driverKey": "{4d36e972-e325-11ce-bfc1-08002be10318}\\0001"},
            {"enumerator": None, "driverKey": None, "status": "0x0180240A", "problem": 22,
             "stateReadable": False, "present": False, "known": False},
        ],
        "registry": {
            "SYSTEM\\B": {"z": "last made, first listed", "a": "1"},
            "SYSTEM\\B\\Empty": {},
            "SYSTEM\\A\\Deep": {"": "the unnamed value"},
        },
        "adapters": [
            {"adapterName": "{X}", "description": "Ethernet \u00e9\u4e2d\U0001F680", "mac": "00-1B-21-0A-0B-0C",
             "operStatus": "lowerLayerDown", "receiveLinkSpeed": 18446744073709551615},
            {"adapterName": "", "description": [0xD800, 0x41], "mac": "01-02-03-04-05-06-07-08",
             "macLength": 4, "operStatus": "dormant", "receiveLinkSpeed": 0},
        ],
        "strings": {"101": None, "102": "RxBufferSize", "200": "extra"},
        "devmgr": "noEntry",
        "faults": {"classDevsFail": True, "adapterTable": "alwaysOverflow", "failAllocations": True,
                   "failEnumDeviceInfoCall": 2, "failSetClassInstallParamsCall": 3,
                   "failCallClassInstallerCall": 4, "failDevNodeStatusCall": 5,
                   "denyRegistryWrites": True, "failSetValue": True, "failSetValueCall": 6},
    }
    assert saved(tmp_path, description) == description


def test_shorthands_are_written_out_in_full(tmp_path):
    out = saved(tmp_path, {
        "devices": [{"enumerator": "USB", "driverKey": "k", "disabled": True}],
        "adapters": [{"adapterName": "a", "mac": "0a:0b"}],
        "strings": {"101": "*JumboPacket,MaxPacketSize,JumboPacket"},  # the built-in text: no change
    })
    assert out["devices"] == [{"enumerator": "USB", "driverKey": "k", "status": "0x0180240A", "problem": 22}]
    assert out["adapters"] == [{"adapterName": "a", "description": "", "mac": "0A-0B", "operStatus": "up",
                                "receiveLinkSpeed": 1000000000}]
    assert "strings" not in out and "faults" not in out and "devmgr" not in out


@pytest.mark.parametrize("description, error", [
    ([], "expected an object"),
    ({"version": 2}, "version: this stand-in reads version 1 only"),
    ({"devices": {}}, "devices: expected an array"),
    ({"devices": [{"status": -1}]}, "devices[0].status: expected a number of 0 or more"),
    ({"devices": [{"status": "0xZZ"}]}, "devices[0].status: expected a number"),
    ({"devices": [{"problem": 4294967296}]}, "devices[0].problem: number too large"),
    ({"registry": {"A\\\\B": {}}}, "malformed key path"),
    ({"registry": {"": {}}}, "not in it"),
    ({"registry": {KEY: {"v": {"data": "x"}}}}, "needs a \"type\""),
    ({"registry": {KEY: {"v": {"type": "text"}}}}, "unknown value type \"text\""),
    ({"registry": {KEY: {"v": {"type": "binary", "data": "ABC"}}}}, "odd number of hex digits"),
    ({"registry": {KEY: {"v": {"type": "binary", "data": "GG"}}}}, "not a hex digit"),
    ({"registry": {KEY: {"v": {"type": "dword", "data": 4294967296}}}}, "[\"v\"].data: number too large"),
    ({"registry": {KEY: {"v": {"type": "sz", "data": "a", "hex": "00"}}}}, "not both"),
    ({"adapters": [{"mac": "01-02-03-04-05-06-07-08-09"}]}, "adapters[0].mac: at most 8 bytes"),
    ({"adapters": [{"operStatus": "sideways"}]}, "unknown name \"sideways\""),
    ({"adapters": [{"operStatus": 8}]}, "operStatus: number too large (at most 7)"),
    ({"adapters": [{"description": [65, 0]}]}, "no zero unit"),
    ({"strings": {"x": "y"}}, "strings.x: expected a number"),
    ({"devmgr": "gone"}, "devmgr: unknown name"),
    ({"faults": {"classDevsFails": True}}, "faults.classDevsFails: unknown field"),
])
def test_a_wrong_description_is_refused_with_where_and_why(tmp_path, description, error):
    result = dump(tmp_path, description)
    assert result.returncode == 12
    assert error in result.stderr
    assert result.stdout == ""
