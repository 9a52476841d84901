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


# ------------------------------------------------------- files and messages

LIMIT = 64 * 1024 * 1024


def velkorctl(*args, env=None, **kwargs):
    """velkorctl with bytes in and out: a message must be valid UTF-8 on its own."""
    return subprocess.run([VELKORCTL, *args], capture_output=True, env=env or environment(machine=None),
                          timeout=60, **kwargs)


def one_error(result):
    assert result.returncode == 12, result.stderr
    text = result.stderr.decode()  # strict: no byte that is not UTF-8
    assert "\x1b" not in text and "\u202e" not in text
    return text


def special_file(tmp_path, kind):
    if kind == "fifo":
        path = tmp_path / "m.json"
        os.mkfifo(path)
        return path
    if kind == "too large":
        path = tmp_path / "m.json"
        with open(path, "wb") as f:
            f.truncate(LIMIT + 1)  # sparse: nothing to read but the size
        return path
    if kind == "folder":
        (tmp_path / "m.json").mkdir()
        return tmp_path / "m.json"
    return "/dev/zero"


@pytest.mark.parametrize("kind, words, advice", [
    ("fifo", "is a FIFO, not a file", "Fix the file"),
    ("/dev/zero", "is a character device, not a file", "Fix the file"),
    ("too large", f"is too large ({LIMIT + 1} bytes); a description holds at most 64 MiB", "Fix the file"),
    ("folder", "Is a directory", "Check the file's name"),
])
@pytest.mark.parametrize("command", [["list"], ["set", "0", "rx", "512"], ["dump-machine"]])
def test_a_file_that_is_no_description_is_refused_before_it_is_read(tmp_path, kind, words, advice, command):
    # A FIFO nobody writes to would block a reader for ever, /dev/zero would
    # fill memory: both must fail at once, whether the file is read or kept.
    path = str(special_file(tmp_path, kind))
    for env in (None, environment(machine=path)):
        args = [*command, "--machine", path] if env is None else command
        text = one_error(velkorctl(*args, env=env))
        assert words in text and advice in text, text


@pytest.mark.parametrize("content, words", [
    ("", "the description is empty: it is a JSON object, {} for a machine with nothing in it"),
    (" \n\t\n", "the description is empty"),
    ('{"version": 1', "the text ends before the description does, at line 1, column 14"),
    ('{\n  "devices": [\n    {"enumerator": "PC', "the text ends before the description does, at line 3, column 23"),
    ('{"version": 1} {"version": 1}', "data after the end of the document at line 1, column 16"),
])
def test_an_empty_or_cut_short_description_says_so(tmp_path, content, words):
    path = tmp_path / "m.json"
    path.write_text(content)
    text = one_error(velkorctl("list", "--machine", str(path)))
    assert words in text and "data after the end" not in text.replace(words, "")


def test_names_and_text_from_the_file_reach_the_terminal_escaped(tmp_path):
    named = os.fsencode(tmp_path) + b"/m\x1b[31m\xff.json"
    with open(named, "w") as f:
        json.dump({"devmgr": "\u001b]0;owned\u0007", "registry": {}}, f)
    text = one_error(velkorctl("list", "--machine", named))
    assert "m\\x1B[31m\\xFF.json" in text and 'devmgr: unknown name "\\x1B]0;owned\\x07"' in text
    with open(named, "w") as f:
        json.dump({"registry": {"SOFTWARE\\\u202eV": {"v\u001b": {"type": "dword"}}}}, f)
    text = one_error(velkorctl("list", "--machine", named))
    assert 'registry["SOFTWARE\\\\\\u202EV"]["v\\x1B"]: a dword value needs "data"' in text
    # A file that is not there is named the same way.
    text = one_error(velkorctl("list", "--machine", named + b".gone"))
    assert "m\\x1B[31m\\xFF.json.gone: cannot open the machine description: No such file or directory" in text


def test_a_large_description_loads_and_is_written_back_whole(tmp_path):
    # A few thousand keys of the same folder: a document read and written a
    # piece at a time, in time proportional to its size.
    keys = {f"SOFTWARE\\Velkor\\Bulk\\Key{n:05}": {"Name": f"value {n}", "Count": {"type": "dword", "data": n}}
            for n in range(5000)}
    path = tmp_path / "m.json"
    path.write_text(json.dumps({"registry": keys}))
    written = json.loads(velkorctl("dump-machine", "--machine", str(path), check=True).stdout)
    assert written["registry"] == keys
