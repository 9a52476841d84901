"""The C# binding (bindings/dotnet/Velkor.cs) compiled as Velkor.Net.dll, as
the NuGet package carries it, with a program compiled against it by mcs and
run by mono against the native library, compared with velkorctl on the same
machine.

Environment: VELKOR_LIBRARY (libVelkor.so, built without sanitizers),
VELKOR_DOTNET_LIBRARY (Velkor.Net.dll), VELKOR_DEMO_MACHINE, VELKORCTL,
VELKOR_MCS, VELKOR_MONO, VELKOR_TEST_WORK (a folder of the build for the
compiled program).
"""

import json
import os
import re
import shutil
import subprocess
from pathlib import Path

import pytest

HERE = Path(__file__).resolve().parent
ROOT = HERE.parents[2]
FIELDS = {"index", "name", "description", "macAddress", "mac", "linkSpeedMbps", "connected", "enabled", "driverKey",
          "deviceInstanceId", "netCfgInstanceId", "jumboPacket", "receiveBuffers", "transmitBuffers"}


@pytest.fixture(scope="session")
def program():
    work = Path(os.environ["VELKOR_TEST_WORK"])
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    exe = work / "VelkorTest.exe"
    library = shutil.copy(os.environ["VELKOR_DOTNET_LIBRARY"], work)
    subprocess.run([os.environ["VELKOR_MCS"], "-nologo", "-warnaserror+", f"-out:{exe}", f"-r:{library}",
                    str(HERE / "VelkorTest.cs")], check=True)
    # Mono's counterpart of Velkor.dll beside the program on Windows: a
    # dllmap in the config of the assembly that declares the imports.
    # VelkorProperties.dll's calls are the same library's natively.
    (work / "Velkor.Net.dll.config").write_text(
        f'<configuration><dllmap dll="Velkor.dll" target="{os.environ["VELKOR_LIBRARY"]}"/>'
        f'<dllmap dll="VelkorProperties.dll" target="{os.environ["VELKOR_LIBRARY"]}"/></configuration>\n')
    return exe


@pytest.fixture
def machine(tmp_path):
    path = tmp_path / "machine.json"
    shutil.copy(os.environ["VELKOR_DEMO_MACHINE"], path)
    return {**os.environ, "VELKOR_MACHINE": str(path)}


def run(program, command, env):
    out = subprocess.run([os.environ["VELKOR_MONO"], str(program), command], env=env, check=True,
                         capture_output=True, text=True).stdout
    return out if command == "readme" else json.loads(out)


def velkorctl(env, *arguments):
    return json.loads(subprocess.run([os.environ["VELKORCTL"], *arguments, "--json"], env=env, check=True,
                                     capture_output=True, text=True).stdout)


def test_record_layout_matches_the_header(program, machine):
    header = (ROOT / "include" / "velkor.h").read_text()
    offsets = {m.group(1): int(m.group(2)) for m in re.finditer(r"offsetof\(NICInfo, (\w+)\) == (\d+)", header)}
    layout = run(program, "layout", machine)
    assert layout["size"] == 2100
    assert {row["name"]: row["offset"] for row in layout["offsets"]} == offsets


def test_every_field_of_every_adapter_matches_velkorctl(program, machine):
    ours = run(program, "list", machine)["adapters"]
    theirs = velkorctl(machine, "list")["adapters"]
    assert len(ours) == len(theirs) == 3
    for mine, reference in zip(ours, theirs):
        assert set(mine) == FIELDS
        assert mine == {field: reference[field] for field in FIELDS}


def test_messages_are_the_status_table_word_for_word(program, machine):
    table = velkorctl(machine, "codes")["statuses"]
    assert run(program, "codes", machine)["statuses"] == [
        {key: row[key] for key in ("status", "name", "message", "advice")} for row in table]


def test_failures_throw_with_their_status_and_message(program, machine):
    # Adapter 0's transmit buffers bounded apart from its receive buffers,
    # so that each exception shows whose bounds it carries.
    path = Path(machine["VELKOR_MACHINE"])
    description = json.loads(path.read_text())
    tx = "SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e972-e325-11ce-bfc1-08002be10318}\\0001\\Ndi\\Params\\*TransmitBuffers"
    description["registry"][tx].update(min="64", max="4096", step="64")
    path.write_text(json.dumps(description))
    table = {row["status"]: row for row in velkorctl(machine, "codes")["statuses"]}
    outcomes = {row["call"]: row for row in run(program, "errors", machine)}
    expected = {
        "SetReceiveBuffers(0, 5000)": -2,
        "SetTransmitBuffers(0, 5000)": -2,
        "SetTransmitBuffers(2, 256)": -8,
        "EnableJumboPacket(3, true)": -1,
        "GetAdapter(uint.MaxValue)": -1,
        "ResetNIC(3)": -1,
        "ShowNICPropDialog(IntPtr.Zero, 3)": -1,
        "ShowNICPropDialog(IntPtr.Zero, 1)": None,
    }
    assert set(outcomes) == set(expected)
    for call, status in expected.items():
        outcome = outcomes[call]
        if status is None:
            assert not outcome["thrown"], call
            continue
        assert outcome["thrown"], call
        assert (outcome["status"], outcome["name"], outcome["message"], outcome["advice"]) == (
            status, table[status]["name"], table[status]["message"], table[status]["advice"]), call
        assert f"[{table[status]['name']}, {status}]" in outcome["text"]
        # Exception.ToString's shape: the type, the account, then the stack.
        first, *trace = outcome["text"].splitlines()
        assert first.startswith(f"Velkor.VelkorException: {outcome['function']}: ") and first.endswith(
            f"{outcome['detail'] + ' ' if outcome['detail'] else ''}{table[status]['advice']}"), call
        assert any("at Velkor.NicLibrary." in line for line in trace), call
    # What was asked and what is allowed, in velkorctl's words.
    rx = outcomes["SetReceiveBuffers(0, 5000)"]
    assert (rx["index"], rx["value"], rx["min"], rx["max"]) == (0, 5000, 80, 2048)
    assert rx["detail"] == "Allowed receive buffers for adapter 0: 80 to 2048 in steps of 8; you asked for 5000."
    tx = outcomes["SetTransmitBuffers(0, 5000)"]
    assert (tx["index"], tx["value"], tx["min"], tx["max"]) == (0, 5000, 64, 4096)
    assert tx["detail"] == "Allowed transmit buffers for adapter 0: 64 to 4096 in steps of 64; you asked for 5000."
    index = outcomes["GetAdapter(uint.MaxValue)"]
    assert (index["index"], index["count"]) == (2 ** 32 - 1, 3)
    assert index["detail"] == "There are 3 adapters, indexes 0 to 2; you asked for 4294967295."


def test_changes_show_after_the_next_enumeration(program, machine):
    result = run(program, "changes", machine)
    assert result["snapshot"]["receiveBuffers"]["current"] == 256
    first, second, third = result["after"]
    assert first["receiveBuffers"]["current"] == 512
    assert second["jumboPacket"]["on"] is True
    assert third["enabled"] is True


def test_the_readme_example(program, machine):
    source = (HERE / "VelkorTest.cs").read_text()
    # The README's quick start and docs/windows.md's "C#" show the same lines;
    # the test program holds them word for word, whatever the indentation.
    quick = re.search(r"\n### A Windows host program\n.*?```csharp\n(.*?)```", (ROOT / "README.md").read_text(),
                      re.S).group(1)
    page = re.search(r"\n## C#\n(.*?)(?=\n## )", (ROOT / "docs" / "windows.md").read_text(), re.S).group(1)
    assert re.findall(r"```csharp\n(.*?)```", page, re.S) == [quick]
    assert _dedented(quick) in _dedented(source)
    assert run(program, "readme", machine).splitlines() == [
        "0 Intel(R) Ethernet Connection (7) I219-LM rx=256",
        "1 Marvell Yukon 88E8057 PCI-E Gigabit Ethernet Controller rx=512",
        "2  rx=",
    ]


def test_eight_threads_share_the_library_without_a_torn_record(program, machine):
    # The library locks nothing; without the binding's lock the records and
    # counts come out wrong or the process aborts.
    assert run(program, "threads", machine) == {"calls": 80000, "failures": []}


def test_the_lock_lets_one_call_at_a_time_into_the_library(program, tmp_path):
    # The program and the binding beside a library that counts the calls
    # made while another is inside, mapped in Velkor.dll's place for both.
    # That it counts them when calls do overlap is shown by the Python
    # binding's lock test, which calls the same library past its lock.
    for name in (program.name, "Velkor.Net.dll"):
        shutil.copy(program.parent / name, tmp_path)
        (tmp_path / f"{name}.config").write_text(
            f'<configuration><dllmap dll="Velkor.dll" target="{os.environ["VELKOR_OVERLAP_STUB"]}"/></configuration>\n')
    seen = run(tmp_path / program.name, "overlaps", dict(os.environ))
    assert seen["calls"] >= seen["asked"] > 0
    assert seen["overlaps"] == 0


def _dedented(text):
    return "\n".join(line.strip() for line in text.strip().splitlines())


def test_property_structs_are_laid_out_as_the_header_says(program, machine):
    header = (ROOT / "include" / "velkor_properties.h").read_text()
    layout = run(program, "property-layout", machine)
    for struct, ours in layout.items():
        offsets = {m.group(1): int(m.group(2)) for m in re.finditer(rf"offsetof\({struct}, (\w+)\) == (\d+)", header)}
        assert ours["size"] == int(re.search(rf"sizeof\({struct}\) == (\d+)", header).group(1)), struct
        # The C# fields are the header's, capitalised.
        assert {row["name"]: row["offset"] for row in ours["offsets"] if row["name"] != "Size"} == {
            name[0].upper() + name[1:]: offset for name, offset in offsets.items()}, struct


def test_properties_are_every_keyword_as_the_python_binding_reads_them(program, machine):
    ours = run(program, "properties", machine)
    assert [len(a["properties"]) for a in ours] == [28, 11, 18]
    receive = next(p for p in ours[0]["properties"] if p["name"] == "*ReceiveBuffers")
    assert receive == {"name": "*ReceiveBuffers", "displayName": "Receive Buffers", "group": "", "kind": "number",
                       "changeable": True, "current": "256", "default": "256", "lastingKey": "", "minimum": 80,
                       "maximum": 2048, "step": 8, "base": 10, "several": False, "maxLength": None,
                       "upperCase": False, "choices": []}
    flow = next(p for p in ours[0]["properties"] if p["name"] == "*FlowControl")
    assert [(c["value"], c["selected"]) for c in flow["choices"]] == [("0", False), ("1", False), ("2", False),
                                                                       ("3", True)]


def test_properties_are_set_by_name_and_refusals_carry_the_librarys_reason(program, machine):
    result = run(program, "property-changes", machine)
    assert (result["flowControl"], result["receiveBuffers"], result["record"]) == ("2", "512", 512)
    off_step, missing = result["errors"]
    assert (off_step["status"], off_step["name"]) == (-2, "NIC_ERR_PARAM")
    assert "84 is not a value of *ReceiveBuffers" in off_step["reason"]
    assert off_step["reason"] in off_step["text"]
    assert (missing["status"], missing["reason"]) == (-1, 'the adapter has no property "Nothing"')
