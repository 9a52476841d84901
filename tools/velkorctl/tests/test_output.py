"""What list and show print where a person reads them: fitted to the
terminal (through a pseudo-terminal, or COLUMNS), never cut into a pipe,
escaped, measured in display columns, and in ASCII where the locale has no
em dash.
"""

import fcntl
import json
import os
import pty
import signal
import struct
import subprocess
import termios
import unicodedata

import pytest

import velkorctl_env

VELKORCTL = os.environ.get("VELKORCTL", "velkorctl")
DASH, ELLIPSIS = "\u2014", "\u2026"
UTF8 = {"LC_ALL": "C.UTF-8"}


def environment(extra):
    return velkorctl_env.environment(extra=extra, drop=("COLUMNS",))


def on_terminal(*args, columns=200, env=None):
    """Runs velkorctl with its standard output on a pseudo-terminal columns wide."""
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 50, columns, 0, 0))
    attributes = termios.tcgetattr(slave)
    attributes[1] &= ~termios.ONLCR  # keep "\n" as it was written
    termios.tcsetattr(slave, termios.TCSANOW, attributes)
    proc = subprocess.Popen([VELKORCTL, *args], stdout=slave, stderr=subprocess.PIPE,
                            env=environment({**UTF8, **(env or {})}))
    os.close(slave)
    chunks = []
    while True:
        try:
            chunk = os.read(master, 65536)
        except OSError:  # EIO once the last writer is gone
            break
        if not chunk:
            break
        chunks.append(chunk)
    os.close(master)
    proc.wait(timeout=60)
    assert proc.returncode == 0, proc.stderr.read()
    return b"".join(chunks).decode()


def into_pipe(*args, env=None):
    result = subprocess.run([VELKORCTL, *args], capture_output=True, text=True,
                            env=environment({**UTF8, **(env or {})}), timeout=60)
    assert result.returncode == 0, result.stderr
    return result.stdout


def width(text):
    return sum(0 if unicodedata.combining(c) or unicodedata.category(c) == "Cf"
               else 2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in text)


@pytest.fixture
def machine(tmp_path):
    """The demo machine with adapter 0's description replaced."""
    demo = json.loads(into_pipe("--demo", "dump-machine", env={"XDG_STATE_HOME": str(tmp_path)}))

    def write(description):
        demo["adapters"][0]["description"] = description
        path = tmp_path / "machine.json"
        path.write_text(json.dumps(demo))
        return ["--machine", str(path)]

    return write


@pytest.mark.parametrize("columns, env", [
    (100, {}),                  # the terminal's size
    (200, {"COLUMNS": "90"}),   # COLUMNS before it
    (60, {}),                   # narrower than the fixed columns: the description gives all it can
])
def test_list_is_fitted_to_the_terminal_by_shortening_descriptions(columns, env):
    lines = on_terminal("list", columns=columns, env=env).splitlines()
    limit = int(env.get("COLUMNS", columns))
    full = into_pipe("list").splitlines()
    assert max(width(line) for line in full) > limit
    marvell = lines[2]
    assert ELLIPSIS in marvell and "00-1F-C6-3B-9A-52" in marvell
    # At the narrowest the description column is as wide as its header, and
    # then the name column too.
    header = full[0]
    description_column = header.index("MAC") - header.index("Description") - 2
    name_column = header.index("Description") - header.index("Name") - 2
    fixed = max(width(line) for line in full) - (description_column - len("Description")) - (name_column - len("Name"))
    for line in lines:
        assert width(line) <= max(limit, fixed), line
    # The header and each row still line up.
    assert lines[0].index("MAC") == marvell.index("00-1F")


def test_the_table_fits_80_columns_with_interface_names(tmp_path):
    demo = json.loads(into_pipe("--demo", "dump-machine", env={"XDG_STATE_HOME": str(tmp_path)}))
    key = next(k for k in demo["registry"] if k.endswith("\\0001"))
    demo["registry"][key]["NetCfgInstanceId"] = demo["adapters"][0]["adapterName"] = "enp0s31f6"
    demo["adapters"][0]["receiveLinkSpeed"] = 2500000000
    path = tmp_path / "m.json"
    path.write_text(json.dumps(demo))
    lines = on_terminal("--machine", str(path), "list", columns=80).splitlines()
    assert max(width(line) for line in lines) <= 80
    assert lines[0].split() == ["#", "Name", "Description", "MAC", "Speed", "State", "Jumbo", "Rx", "Tx"]
    assert lines[1].split()[1] == "enp0s31f6" and "2.5G" in lines[1].split()


def test_into_a_pipe_nothing_is_cut_whatever_columns_says():
    out = into_pipe("list", env={"COLUMNS": "40"})
    assert "Marvell Yukon 88E8057 PCI-E Gigabit Ethernet Controller" in out and ELLIPSIS not in out


@pytest.mark.parametrize("locale, none, ellipsis", [("C", "-", "..."), ("C.UTF-8", DASH, ELLIPSIS)])
def test_the_locale_decides_between_unicode_and_ascii(locale, none, ellipsis):
    env = {"LC_ALL": locale, "COLUMNS": "100"}
    out = on_terminal("list", env=env)
    assert ellipsis in out and none in out.splitlines()[2].split()
    if none == "-":
        assert DASH not in out and ELLIPSIS not in out
        assert DASH not in into_pipe("show", "2", env=env)


def test_control_characters_are_shown_escaped(machine):
    args = machine("Bad\tNIC\x1b[31mRED\x7f\u202eX")
    for out in (into_pipe(*args, "list"), into_pipe(*args, "show", "0"), on_terminal(*args, "list")):
        assert "Bad\\tNIC\\x1B[31mRED\\x7F\\u202EX" in out
        assert "\x1b" not in out and "\t" not in out and "\u202e" not in out
    # JSON carries the text itself, escaped the JSON way.
    assert json.loads(into_pipe(*args, "list", "--json"))["adapters"][0]["description"].startswith("Bad\tNIC\x1b")

def test_control_characters_in_a_connection_name_are_escaped_in_messages(tmp_path):
    demo = json.loads(into_pipe("--demo", "dump-machine", env={"XDG_STATE_HOME": str(tmp_path)}))
    key = next(k for k in demo["registry"] if k.endswith("\\Connection") and demo["registry"][k]["Name"] == "Ethernet")
    demo["registry"][key]["Name"] = "Bad\tNIC\x1b[31mRED"
    path = tmp_path / "m.json"
    path.write_text(json.dumps(demo))
    refused = subprocess.run([VELKORCTL, "--machine", str(path), "set", "0", "rx", "1"], capture_output=True,
                             text=True, env=environment(UTF8))
    assert 'of "Bad\\tNIC\\x1B[31mRED"' in refused.stderr and "\x1b" not in refused.stderr
    # JSON carries the text itself, escaped the JSON way.
    assert json.loads(into_pipe("--machine", str(path), "list", "--json"))["adapters"][0]["name"] == "Bad\tNIC\x1b[31mRED"


@pytest.mark.parametrize("description", [
    "Cafe\u0301 NIC with combining marks\u0301\u0302",
    "Zero\u200bwidth\u200d NIC\ufeff",
    "Realtek \u7f51\u5361 GbE",
])
def test_columns_line_up_by_display_width(machine, description):
    args = machine(description)
    for out in (into_pipe(*args, "list"), on_terminal(*args, "list", columns=110)):
        header, first, second, _ = out.splitlines()
        column = width(header[:header.index("MAC")])
        assert width(first[:first.index("8C-EC")]) == column
        assert width(second[:second.index("00-1F")]) == column


def test_json_is_indented_on_a_terminal():
    out = on_terminal("-j", "list")
    assert out.startswith('{\n  "schemaVersion": 2')


# ------------------------------------------------- output that cannot arrive

def write_to(stdout, *args, state="/dev/null/no-state", **kwargs):
    """velkorctl on the demo machine; a command that changes it needs a state
    folder of its own."""
    return subprocess.run([VELKORCTL, "--demo", *args], stdout=stdout, stderr=subprocess.PIPE, text=True,
                          env=environment({**UTF8, "XDG_STATE_HOME": str(state)}), timeout=60, **kwargs)


ADAPTER_0 = '"Ethernet"'


# Exit 1 when the output was all there was; when the machine was changed,
# exit 14 and standard error says what was done, which the output would have.
@pytest.mark.parametrize("args, status, changed", [
    (["dump-machine"], 1, []),
    (["list"], 1, []),
    (["-j", "list"], 1, []),
    (["codes"], 1, []),
    (["set", "0", "rx", "256"], 1, []),  # already so: nothing changed
    (["set", "0", "rx", "264"], 14, [f"Set receive buffers of {ADAPTER_0} from 256 to 264."]),
    (["-j", "set", "0", "rx", "264", "tx", "304", "--restart"], 14,
     [f"Set receive buffers of {ADAPTER_0} from 256 to 264.", f"Set transmit buffers of {ADAPTER_0} from 512 to 304.",
      f"Restarted {ADAPTER_0}."]),
    (["reset", "0"], 14, [f"Restarted {ADAPTER_0}."]),
])
def test_a_full_device_fails_with_the_systems_reason_and_what_was_changed_all_the_same(tmp_path, args, status,
                                                                                        changed):
    with open("/dev/full", "w") as full:
        result = write_to(full, *args, state=tmp_path)
    lines = result.stderr.splitlines()
    assert (result.returncode, lines[0]) == (status, "velkorctl: cannot write to standard output: No space left on "
                                                     "device"), result.stderr
    assert lines[1:] == (["  The command was carried out all the same:"] + [f"  {line}" for line in changed]
                         if changed else [])


def test_a_closed_standard_output_fails_and_nothing_lands_elsewhere(tmp_path):
    # With descriptor 1 closed, the machine file velkorctl opens would get
    # it; the output must not go there.
    demo = write_to(subprocess.PIPE, "dump-machine").stdout
    path = tmp_path / "m.json"
    path.write_text(demo)
    result = subprocess.run([VELKORCTL, "--machine", str(path), "set", "0", "rx", "512"], stderr=subprocess.PIPE,
                            text=True, env=environment({**UTF8}), timeout=60, preexec_fn=lambda: os.close(1))
    assert result.returncode == 14
    assert result.stderr.startswith("velkorctl: cannot write to standard output: Bad file descriptor\n"
                                    "  The command was carried out all the same:\n  Set receive buffers of ")
    assert json.loads(path.read_text())["registry"]  # still the description, and the change kept in it
    assert '"512"' in path.read_text()


@pytest.mark.parametrize("ignored", [False, True])
def test_a_reader_that_went_away_ends_it_quietly(ignored):
    read, write = os.pipe()
    os.close(read)  # the reader has gone before the first byte
    try:
        setup = (lambda: signal.signal(signal.SIGPIPE, signal.SIG_IGN)) if ignored else None
        result = write_to(write, "dump-machine", preexec_fn=setup, restore_signals=not ignored)
    finally:
        os.close(write)
    assert result.stderr == ""
    assert result.returncode == (0 if ignored else -signal.SIGPIPE)


def test_a_full_disk_is_an_error_not_a_short_file(tmp_path):
    # A tmpfs of 4 KB in a mount namespace of the test's own: dump-machine
    # writes more than that.
    script = ("mount -t tmpfs -o size=4k tmpfs \"$1\" && \"$2\" --demo dump-machine > \"$1/m.json\"; "
              "echo \"exit $?\"; wc -c < \"$1/m.json\"")
    result = subprocess.run(["unshare", "-m", "--propagation", "private", "sh", "-c", script, "sh", str(tmp_path),
                             VELKORCTL], capture_output=True, text=True,
                            env=environment({**UTF8, "XDG_STATE_HOME": "/dev/null/no-state"}), timeout=60)
    if "exit" not in result.stdout:
        pytest.skip(f"cannot mount a small tmpfs in a mount namespace of our own (needs root): {result.stderr.strip()}")
    status, size = result.stdout.split("\n")[:2]
    assert status != "exit 0" and int(size) < len(write_to(subprocess.PIPE, "dump-machine").stdout)
    assert "velkorctl: cannot write to standard output: No space left on device" in result.stderr
