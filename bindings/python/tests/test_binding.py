"""The Python binding against the native library on machine descriptions.

Environment: VELKOR_LIBRARY (libVelkor.so, built without sanitizers),
VELKOR_STANDIN_LIBRARY (the stand-in it runs on), VELKOR_DEMO_MACHINE (the
demo machine's description) and VELKORCTL (for the status table).
"""

import copy
import ctypes
from errno import ENOENT
import json
import os
import re
import subprocess
import sys
from pathlib import Path

import pytest

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))
import velkor  # noqa: E402

HEADER = HERE.parents[2] / "include" / "velkor.h"


@pytest.fixture(scope="session")
def library():
    return velkor.Velkor()


@pytest.fixture(scope="session")
def standin():
    # The stand-in libVelkor.so already loaded: the same file, so the same copy.
    lib = ctypes.CDLL(os.environ["VELKOR_STANDIN_LIBRARY"])
    lib.velkor_standin_load_machine.argtypes = [ctypes.c_char_p]
    lib.velkor_standin_load_machine.restype = ctypes.c_char_p
    return lib


@pytest.fixture(scope="session")
def demo():
    return json.loads(Path(os.environ["VELKOR_DEMO_MACHINE"]).read_text())


@pytest.fixture
def load(standin, demo):
    """Puts the demo machine, changed by edit(description), in place."""

    def put(edit=None):
        description = copy.deepcopy(demo)
        if edit:
            edit(description)
        error = standin.velkor_standin_load_machine(json.dumps(description).encode())
        assert error is None, error.decode()

    put()
    return put


def test_record_layout_matches_the_header():
    header = HEADER.read_text()
    assert int(re.search(r"#define VELKOR_NICINFO_SIZE (\d+)", header).group(1)) == ctypes.sizeof(velkor.NICInfo)
    offsets = {m.group(1): int(m.group(2))
               for m in re.finditer(r"offsetof\(NICInfo, (\w+)\) == (\d+)", header)}
    assert offsets == {name: getattr(velkor.NICInfo, name).offset for name, *_ in velkor.NICInfo._fields_}


def test_messages_are_the_status_table_word_for_word():
    table = json.loads(subprocess.run([os.environ["VELKORCTL"], "codes", "--json"], check=True,
                                      capture_output=True, text=True).stdout)["statuses"]
    assert {row["status"]: (row["name"], row["message"], row["advice"]) for row in table} == {
        **velkor.STATUS_TEXT, **velkor.PROPERTY_STATUS_TEXT}


def test_adapters_are_plain_values(library, load):
    first, second, third = library.adapters()
    assert first == velkor.Adapter(
        index=0,
        description="Intel(R) Ethernet Connection (7) I219-LM",
        mac_address="8C-EC-4B-5A-2E-91",
        link_speed_mbps=1000,
        connected=True,
        enabled=True,
        driver_key="{4d36e972-e325-11ce-bfc1-08002be10318}\\0001",
        device_instance_id="PCI\\VEN_8086&DEV_15BB&SUBSYS_08711028&REV_10\\3&11583659&0&FE",
        net_cfg_instance_id="{B5E7C2A1-3F4D-4B8E-9C61-2A7D5E0F1C34}",
        jumbo_packet=velkor.JumboPacket(offered=True, current=1514, on=False, on_value=9014, off_value=1514),
        receive_buffers=velkor.BufferCount(offered=True, current=256, minimum=80, maximum=2048, step=8),
        transmit_buffers=velkor.BufferCount(offered=True, current=512, minimum=80, maximum=2048, step=8),
        name="Ethernet",
        mac="8c:ec:4b:5a:2e:91")
    assert (second.link_speed_mbps, second.connected, second.receive_buffers.minimum) == (None, False, 128)
    # The connection's name, as velkorctl names it; the MAC as its JSON does.
    assert [(a.name, a.mac) for a in (first, second, third)] == [
        ("Ethernet", "8c:ec:4b:5a:2e:91"), ("Ethernet 2", "00:1f:c6:3b:9a:52"), ("Ethernet 3", "")]
    assert (third.enabled, third.description, third.jumbo_packet.on) == (False, "", True)
    assert third.transmit_buffers == velkor.BufferCount(False, None, None, None, None)


def test_a_change_shows_after_the_next_enumeration(library, load):
    library.adapters()
    library.set_receive_buffers(0, 512)
    library.enable_jumbo_packet(1, True)
    assert library.nic_info(0).receive_buffers.current == 256  # the snapshot
    first, second, _ = library.adapters()
    assert first.receive_buffers.current == 512
    assert second.jumbo_packet == velkor.JumboPacket(True, 9014, True, 9014, 1514)


def test_reset_enables_a_disabled_adapter(library, load):
    library.adapters()
    library.reset(2)
    assert library.adapters()[2].enabled


def test_description_with_bad_units_decodes_with_replacement(library, load):
    load(lambda d: d["adapters"][0].update(description=[0x4E, 0xD83D, 0xDE80, 0xD800, 0x49, 0x43]))
    assert library.adapters()[0].description == "N\U0001F680\uFFFDIC"


def _faults(**faults):
    return lambda d: d.setdefault("faults", {}).update(faults)


ERRORS = [
    # edit, call on a freshly enumerated library, status
    (None, lambda v: v.set_receive_buffers(0, 2049), velkor.NIC_ERR_PARAM),
    (None, lambda v: v.set_transmit_buffers(1, 127), velkor.NIC_ERR_PARAM),
    (None, lambda v: v.set_receive_buffers(0, 2 ** 31), velkor.NIC_ERR_PARAM),
    (None, lambda v: v.set_transmit_buffers(2, 256), velkor.NIC_ERR_UNSUPPORTED),
    (None, lambda v: v.enable_jumbo_packet(3, True), velkor.NIC_ERR_INDEX),
    (None, lambda v: v.nic_info(3), velkor.NIC_ERR_INDEX),
    (None, lambda v: v.reset(-1), velkor.NIC_ERR_INDEX),
    # Cut to 32 bits this would be index 0, a real adapter.
    (None, lambda v: v.set_receive_buffers(2 ** 32, 512), velkor.NIC_ERR_INDEX),
    (_faults(denyRegistryWrites=True), lambda v: v.set_receive_buffers(0, 512), velkor.NIC_ERR_SET_RXBUF),
    (_faults(failCallClassInstallerCall=1), lambda v: v.reset(0), velkor.NIC_ERR_RESTART),
    (lambda d: d.update(devmgr="absent"), lambda v: v.show_property_sheet(0), velkor.NIC_ERR_PROP_DIALOG),
    (_faults(classDevsFail=True), lambda v: v.enum_nic(), velkor.NIC_ERR_DEVICE_SCAN),
    (lambda d: d.update(strings={"102": None}), lambda v: v.adapters(), velkor.NIC_ERR_RXBUF_KEYWORDS),
]


@pytest.mark.parametrize("edit, call, status", ERRORS)
def test_a_failure_is_raised_with_its_status_and_message(library, load, edit, call, status):
    load(edit)
    try:
        library.enum_nic()
    except velkor.VelkorError:
        pass  # the machine's fault; the call below meets it again
    with pytest.raises(velkor.VelkorError) as raised:
        call(library)
    error = raised.value
    assert error.status == status
    assert (error.name, error.message, error.advice) == velkor.STATUS_TEXT[status]
    assert error.message in str(error) and error.advice in str(error)


def test_the_other_exports_succeed(library, load):
    library.adapters()
    assert library.show_property_sheet(1) is None
    assert library.show_ipv4_dialog() is None


def test_module_functions_use_one_loaded_library(library, load):
    assert velkor.load() is velkor.load()
    # One file is one copy in the process: another object shares its engine.
    library.adapters()
    library.set_receive_buffers(0, 1024)
    assert velkor.Velkor(library.path).adapters()[0].receive_buffers.current == 1024
    assert [a.index for a in velkor.adapters()] == [0, 1, 2]
    velkor.set_transmit_buffers(1, 1024)
    assert velkor.adapters()[1].transmit_buffers.current == 1024


TYPE_ERRORS = [
    # Each of these ctypes would take, or the library would misread.
    lambda v: v.nic_info("0"),
    lambda v: v.nic_info(True),
    lambda v: v.nic_info(0.0),
    lambda v: v.reset(None),
    lambda v: v.set_receive_buffers(0, "512"),
    lambda v: v.set_transmit_buffers(0, 512.0),
    lambda v: v.set_receive_buffers(0, False),
    lambda v: v.enable_jumbo_packet(0, "no"),
    lambda v: v.enable_jumbo_packet(0, 1),
    lambda v: v.enable_jumbo_packet(False, True),
    lambda v: v.show_property_sheet(0, "x"),
    lambda v: v.show_property_sheet(0, True),
]


@pytest.mark.parametrize("call", TYPE_ERRORS)
def test_an_argument_of_the_wrong_type_is_refused_before_the_library_sees_it(library, load, call):
    before = library.adapters()
    with pytest.raises(TypeError):
        call(library)
    assert library.adapters() == before


def test_the_linux_facts_are_refused_on_a_machine_description(library, load):
    library.adapters()
    with pytest.raises(velkor.VelkorError) as raised:
        library.linux_info(0)
    assert raised.value.status == velkor.NIC_ERR_UNSUPPORTED


def test_a_failure_carries_the_libraries_reason(tmp_path):
    # A machine file that cannot be loaded fails the scan with its reason;
    # the choice is made at the process's first call, so in a process of its own.
    script = (
        "import json, velkor\n"
        "try:\n"
        "    velkor.enum_nic()\n"
        "except velkor.VelkorError as e:\n"
        "    print(json.dumps([e.status, e.reason, e.errno, str(e)]))\n")
    env = dict(os.environ, VELKOR_MACHINE=str(tmp_path / "missing.json"))
    out = subprocess.run([sys.executable, "-c", script], env=env, cwd=HERE.parent, check=True,
                         capture_output=True, text=True).stdout
    status, reason, errno, text = json.loads(out)
    assert status == velkor.NIC_ERR_DEVICE_SCAN
    assert reason.startswith("VELKOR_MACHINE: ") and "missing.json" in reason
    assert errno == ENOENT, "the errno the reason names"
    assert f": {reason} [NIC_ERR_DEVICE_SCAN, -6]" in text


DETAILS = [
    # call on a freshly enumerated demo machine, what the error carries, its sentence
    (lambda v: v.set_receive_buffers(0, 5000), dict(index=0, value=5000, minimum=80, maximum=2048),
     "Allowed receive buffers for adapter 0: 80 to 2048 in steps of 8; you asked for 5000."),
    (lambda v: v.set_transmit_buffers(1, 127), dict(index=1, value=127, minimum=128),
     "Allowed transmit buffers for adapter 1: 128 to "),
    # Refused before the library sees it, with the range all the same.
    (lambda v: v.set_receive_buffers(0, 2 ** 31), dict(index=0, value=2 ** 31, minimum=80, maximum=2048),
     "Allowed receive buffers for adapter 0: 80 to 2048 in steps of 8; you asked for 2147483648."),
    (lambda v: v.nic_info(3), dict(index=3, count=3), "There are 3 adapters, indexes 0 to 2; you asked for 3."),
    (lambda v: v.reset(-1), dict(index=-1, count=3), "There are 3 adapters, indexes 0 to 2; you asked for -1."),
    (lambda v: v.set_receive_buffers(2 ** 32, 512), dict(index=2 ** 32, value=512, count=3),
     "There are 3 adapters, indexes 0 to 2; you asked for 4294967296."),
]


@pytest.mark.parametrize("call, carried, sentence", DETAILS)
def test_a_failure_carries_what_was_asked_and_what_is_allowed(library, load, call, carried, sentence):
    library.enum_nic()
    with pytest.raises(velkor.VelkorError) as raised:
        call(library)
    error = raised.value
    assert {key: getattr(error, key) for key in carried} == carried
    assert error.detail.startswith(sentence)
    assert f"]. {error.detail} {error.advice}" in str(error)


@pytest.mark.parametrize("index", [0, 2, 3])
def test_a_value_ctypes_cannot_pass_is_refused_as_the_library_refuses_one_it_can(library, load, index):
    """Adapter 0 offers the buffers, 2 (the disabled USB adapter) offers
    none, 3 is past the last: 2**31 never reaches the library, and the
    binding answers what the library answers for 2**31 - 1."""
    library.enum_nic()
    for call in (library.set_receive_buffers, library.set_transmit_buffers):
        raised = []
        for value in (2 ** 31 - 1, 2 ** 31, -2 ** 31, -2 ** 31 - 1):
            with pytest.raises(velkor.VelkorError) as error:
                call(index, value)
            raised.append((error.value.status, error.value.minimum, error.value.maximum, error.value.count))
        assert len(set(raised)) == 1, raised
    assert raised[0][0] == {0: velkor.NIC_ERR_PARAM, 2: velkor.NIC_ERR_UNSUPPORTED, 3: velkor.NIC_ERR_INDEX}[index]


def test_a_window_handle_that_does_not_fit_is_refused_not_cut(library, load):
    library.enum_nic()
    for handle in (2 ** 64, 2 ** 64 + 1, -1):
        with pytest.raises(OverflowError, match="is no window handle"):
            library.show_property_sheet(0, handle)
    library.show_property_sheet(0, 2 ** 64 - 1)


def test_the_lock_lets_one_call_at_a_time_into_the_library():
    # A library that counts the calls made while another is inside, every
    # export called from eight threads at once.
    import threading
    path = os.environ["VELKOR_OVERLAP_STUB"]
    stub = velkor.Velkor(path)
    counters = ctypes.CDLL(path)
    for name in ("velkor_stub_calls", "velkor_stub_overlaps"):
        getattr(counters, name).restype = ctypes.c_long
    calls = [stub.enum_nic, stub.adapters, lambda: stub.nic_info(1), lambda: stub.nic_info_record(0),
             lambda: stub.enable_jumbo_packet(0, True), lambda: stub.set_receive_buffers(0, 512),
             lambda: stub.set_transmit_buffers(1, 256), lambda: stub.show_property_sheet(0), stub.show_ipv4_dialog,
             lambda: stub.reset(1)]
    rounds = 20
    threads = [threading.Thread(target=lambda: [call() for _ in range(rounds) for call in calls]) for _ in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert counters.velkor_stub_calls() >= 8 * rounds * len(calls)
    assert counters.velkor_stub_overlaps() == 0

    # The same threads calling the stub's exports straight, past the
    # binding's lock: the stub must count overlaps then, or the zero above
    # would say nothing. After the checks above, as the counts only grow.
    counters.GetNICInfo.argtypes = [ctypes.c_uint, ctypes.POINTER(velkor.NICInfo)]
    counters.ShowNICPropDialog.argtypes = [ctypes.c_void_p, ctypes.c_uint]
    count, info = ctypes.c_int(), velkor.NICInfo()
    direct = [lambda: counters.EnumNIC(ctypes.byref(count)), lambda: counters.GetNICInfo(1, ctypes.byref(info)),
              lambda: counters.EnableJumboPacket(0, 1), lambda: counters.SetReceiveBuf(0, 512),
              lambda: counters.SetTransmitBuf(1, 256), lambda: counters.ShowNICPropDialog(None, 0),
              counters.ShowIPv4PropDialog, lambda: counters.ResetNIC(1)]
    before = counters.velkor_stub_calls()
    threads = [threading.Thread(target=lambda: [call() for _ in range(rounds) for call in direct]) for _ in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert counters.velkor_stub_calls() - before == 8 * rounds * len(direct)
    assert counters.velkor_stub_overlaps() > 0


def test_eight_threads_share_the_library_without_a_torn_record(library, load):
    # The library locks nothing; without the binding's lock this aborts
    # within milliseconds (the engine's list emptied under a copy).
    import threading
    count = library.enum_nic()
    reference = [bytes(library.nic_info_record(i)) for i in range(count)]
    failures = []

    def work(seed):
        try:
            for call in range(10_000):
                if call % 2 == 0:
                    assert library.enum_nic() == count
                else:
                    index = (seed + call) % count
                    assert bytes(library.nic_info_record(index)) == reference[index], index
        except BaseException as e:  # noqa: B902 - reported below, from the main thread
            failures.append(repr(e))

    threads = [threading.Thread(target=work, args=(seed,)) for seed in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert failures == []


PROPERTIES_HEADER = HERE.parents[2] / "include" / "velkor_properties.h"


def test_the_property_structs_are_laid_out_as_the_header_says():
    header = PROPERTIES_HEADER.read_text()
    checks = {(m.group(1), m.group(2)): int(m.group(3)) for m in re.finditer(
        r"offsetof\((Velkor\w+), (\w+)\) == (\d+)", header)}
    sizes = {m.group(1): int(m.group(2)) for m in re.finditer(r"sizeof\((Velkor\w+)\) == (\d+)", header)}
    ours = {}
    for struct, (size, offsets) in velkor.PROPERTY_LAYOUTS.items():
        name = struct.__name__.lstrip("_")
        assert sizes[name] == size == ctypes.sizeof(struct), name
        ours.update({(name, field): offset for field, offset in offsets.items()})
    assert ours == checks


def test_the_property_status_is_worded_as_velkor_status_h_words_it():
    header = (HERE.parents[2] / "include" / "velkor_status.h").read_text()
    table = header[header.index("#define VELKOR_PROPERTY_STATUS_TABLE"):]
    words = re.findall(r'"((?:[^"\\]|\\.)*)"', table[:table.index("\n\n")])
    name, message, advice = velkor.PROPERTY_STATUS_TEXT[velkor.NIC_ERR_SET_PROPERTY]
    assert (message, advice) == (words[0], "".join(words[1:]))
    assert name == "NIC_ERR_SET_PROPERTY"


def test_an_adapters_properties_are_every_keyword_of_its_driver(library, load):
    intel, marvell, realtek = library.adapters()
    properties = {p.name: p for p in intel.properties}
    assert len(properties) == 28 and len(marvell.properties) == 11 and len(realtek.properties) == 18
    assert properties["*ReceiveBuffers"] == velkor.Property(
        name="*ReceiveBuffers", display_name="Receive Buffers", group="", kind="number", changeable=True,
        current="256", default="256", lasting_key="", minimum=80, maximum=2048, step=8, base=10, choices=(),
        several=False, max_length=None, upper_case=False)
    flow = properties["*FlowControl"]
    assert (flow.kind, flow.current) == ("choice", "3")
    assert [(c.value, c.text, c.selected) for c in flow.choices] == [
        ("0", "Disabled", False), ("1", "Tx Enabled", False), ("2", "Rx Enabled", False),
        ("3", "Rx & Tx Enabled", True)]
    assert properties["ManageabilityHostName"].kind == "text"
    # By the adapter or its id, from the module's library or an object's.
    assert velkor.properties(intel.net_cfg_instance_id) == intel.properties


def test_a_property_is_set_by_keyword_or_display_name_and_by_value_or_text(library, load):
    intel = library.adapters()[0]
    library.set_property(intel, "Flow Control", "Rx Enabled")
    velkor.set_property(intel.net_cfg_instance_id, "*ReceiveBuffers", 512)
    current = {p.name: p.current for p in intel.properties}
    assert (current["*FlowControl"], current["*ReceiveBuffers"]) == ("2", "512")
    # The buffers are a property like any other: the next record shows it.
    assert library.adapters()[0].receive_buffers.current == 512


PROPERTY_ERRORS = [
    # edit, name, value, status, what the reason says
    (None, "*ReceiveBuffers", 84, velkor.NIC_ERR_PARAM, "not a value of *ReceiveBuffers"),
    (None, "*FlowControl", "Sometimes", velkor.NIC_ERR_PARAM, "not a choice of *FlowControl"),
    (None, "*ReceiveBuffers", 2 ** 64, velkor.NIC_ERR_PARAM, "out of range"),
    (None, "No Such Thing", "1", velkor.NIC_ERR_INDEX, "no property"),
    (_faults(denyRegistryWrites=True), "*ReceiveBuffers", 512, velkor.NIC_ERR_SET_RXBUF, "access is denied"),
    (_faults(denyRegistryWrites=True), "*FlowControl", "0", velkor.NIC_ERR_SET_PROPERTY, "access is denied"),
]


@pytest.mark.parametrize("edit, name, value, status, reason", PROPERTY_ERRORS)
def test_a_refused_property_is_raised_with_its_status_and_reason(library, load, edit, name, value, status, reason):
    load(edit)
    intel = library.adapters()[0]
    with pytest.raises(velkor.VelkorError) as raised:
        library.set_property(intel, name, value)
    error = raised.value
    assert error.status == status
    assert (error.name, error.message, error.advice) == {**velkor.STATUS_TEXT, **velkor.PROPERTY_STATUS_TEXT}[status]
    assert reason in error.reason and reason in str(error)


def test_an_adapter_or_value_of_the_wrong_type_is_refused(library, load):
    intel = library.adapters()[0]
    for call in (lambda: library.properties(0), lambda: library.set_property(intel, "*FlowControl", 1.5),
                 lambda: library.set_property(intel, 7, "0")):
        with pytest.raises(TypeError):
            call()
