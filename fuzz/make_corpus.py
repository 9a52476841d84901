#!/usr/bin/env python3
"""Writes the fuzzer's seed corpus (fuzz/corpus/) from readable scripts.

Each seed is a script in the byte language the fuzzer reads (input.h): an
operation byte, then what that operation reads. The Script class below writes
those bytes in the order the fuzzer reads them; when the fuzzer's reading
changes, change it here too and run this again:

    python3 fuzz/make_corpus.py

Boundaries that take no branch of their own in the library (a link speed of
exactly INT_MAX Mbit/s, a value name of 255 characters) give libFuzzer nothing
to keep an input for, so the seeds start it on them.

Run with --trace to replay each seed through build/fuzz and print its trace.
"""
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")

# The fuzzer's tables, in its order.
LENGTHS = [0, 1, 2, 15, 16, 254, 255, 256, 257, 300, 511, 512, 1000, 2046, 2047, 2048, 2049]
WORDS = ["PCI", "USB", "wifi", "ethernet", "vwifi,ethernet", "*JumboPacket", "MaxPacketSize", "JumboPacket",
         "*ReceiveBuffers", "RxBufferSize", "*TransmitBuffers", "TxBufferSize", "max", "min", "step", "Enum",
         "DeviceInstanceID", "NetCfgInstanceId", "LowerRange", "1514", "9014", "0", "-1", "2147483647",
         "-2147483648", "2147483648", "99999999999999999999", " 42", "+7", "-", "12abc", "\"", " ", "a b"]
SPEEDS = [0, 999999, 1000000, 10000000, 1000000000, 2147483647000000, 2147483648000000, (1 << 64) - 1]
SIZES = [0, 1, 8, 43, 44, 255, 256, 440, 441, 1000]
TYPES = {"REG_SZ": 0, "REG_EXPAND_SZ": 3, "REG_MULTI_SZ": 4, "REG_DWORD": 5, "REG_BINARY": 6, "REG_NONE": 7,
         "REG_QWORD": 8}
VALUE_NAMES = ["DeviceInstanceID", "NetCfgInstanceId", "LowerRange", "max", "min", "step", ""]
SUFFIXES = {"": 0, "Interfaces": 1, "Params": 2, "Enum": 3, "Ndi\\Params": 4, "text": 5}
KEYWORD_LISTS = {"jumbo": 0, "receive": 1, "transmit": 2}
STRING_IDS = {101: 0, 102: 1, 103: 2, 104: 3}

# Operation bytes (the fuzzer's Run()); 3 is a second value and 11 a second call.
OP_ADAPTER, OP_DEVICE, OP_VALUE = 0, 1, 2
OP_DELETE, OP_ENTRY, OP_STRING, OP_FAULT, OP_ALLOCATION, OP_CHANGE, OP_CALL = 4, 5, 6, 7, 8, 9, 10
CALL_ENUM, CALL_ENUM_NULL, CALL_INFO, CALL_INFO_NULL, CALL_JUMBO, CALL_BUFFERS = range(6)
CALL_RESET, CALL_SHEET, CALL_IPV4 = 7, 8, 9


class Script:
    def __init__(self):
        self.data = bytearray()
        self.devices = 0

    # Plain reads.
    def byte(self, value):
        self.data.append(value & 0xFF)

    def short(self, value):
        self.data += (value & 0xFFFF).to_bytes(2, "little")

    def word(self, value):
        self.data += (value & 0xFFFFFFFF).to_bytes(4, "little")

    def long(self, value):
        self.data += (value & 0xFFFFFFFFFFFFFFFF).to_bytes(8, "little")

    def raw(self, text):
        self.data += text if isinstance(text, bytes) else text.encode("latin-1")

    # Texts (the fuzzer's Text()).
    def text(self, value):
        """Exactly these bytes, up to 1099 of them."""
        data = value if isinstance(value, bytes) else value.encode("latin-1")
        assert len(data) < 1100
        self.byte(1)
        self.short(len(data))
        self.raw(data)

    def word_text(self, word):
        self.byte(4)
        self.byte(WORDS.index(word))

    def pattern_text(self, length, digits=False):
        """length characters "abcdefghij..." or "0123456789..."."""
        self.byte(3)
        self.byte(LENGTHS.index(length))
        self.byte(0 if digits else 1)

    # Building the machine.
    def adapter(self, number, usb=False, wifi=False, properties="jrt", listed=True, keywords=(0, 0, 0)):
        """A wired adapter as a driver installs it; properties picks jumbo,
        receive and transmit; keywords picks each one's candidate."""
        self.byte(OP_ADAPTER)
        self.byte(1)  # one adapter
        self.byte(number)
        self.byte(3 if usb else 0)
        self.byte(5 if wifi else 0)
        which = ("j" in properties) | ("r" in properties) << 1 | ("t" in properties) << 2
        self.byte(which ^ 7)
        for bit, keyword in zip((1, 2, 4), keywords):
            if which & bit:
                self.byte(keyword)
        self.byte(0 if listed else 7)
        self.devices += 1

    def adapters(self, count):
        """count plain adapters, numbered count down to 1."""
        assert 1 <= count <= 24
        self.byte(OP_ADAPTER)
        self.byte(0)
        self.byte(count - 1)
        for _ in range(count):
            self.raw(bytes(7))
        self.devices += count

    def device(self, enumerator=0, driver_key=0, number=1, length=0, status=0, problem=0, flags=0):
        """enumerator: index into PCI, USB, pci, Usb, PCIE, ROOT, "", or 7
        absent, 8 "PCI\\0junk". driver_key: 0 the standard key of number, 2
        empty, 3 length times 'k', 4 a doubled backslash, 5 a trailing one, 6
        absent, 7 with a NUL inside. status: 1 problem bit, 3 zero. problem: 1
        disabled. flags: 1 state unreadable, 2 not present, 4 unknown, 8 no
        class key, 16 the enumerator and 32 the driver key cannot be read once
        sized, 64 the enumerator and 128 the driver key hold no bytes."""
        self.byte(OP_DEVICE)
        self.byte(enumerator)
        self.byte(number)
        self.byte(LENGTHS.index(length))
        self.byte(driver_key)
        self.byte(status)
        self.byte(problem)
        self.byte(flags)
        self.devices += 1

    def _path(self, device, suffix, keyword_list="jumbo", keyword=0, text=None):
        if self.devices:
            self.byte(1)
            self.byte(device)
        else:
            self.byte(device)  # the standard key of this number
        self.byte(SUFFIXES[suffix])
        if suffix == "Params":
            self.byte(KEYWORD_LISTS[keyword_list])
            self.byte(keyword)
        elif suffix == "Enum":
            self.byte(keyword)
        elif suffix == "text":
            self.text(text)

    def value(self, device, suffix, name, data, type_name="REG_SZ", keyword_list="jumbo", keyword=0, nul=True):
        """A registry value below device's class key. name: a str for a
        literal name, or ("keyword", list, index) for a keyword candidate."""
        self.byte(OP_VALUE)
        self._path(device, suffix, keyword_list, keyword)
        if isinstance(name, tuple):
            self.byte(1)
            self.byte(KEYWORD_LISTS[name[1]])
            self.byte(name[2])
        elif name in VALUE_NAMES:
            self.byte(4)
            self.byte(VALUE_NAMES.index(name))
        else:
            self.byte(3)
            self.text(name)
        self.byte(TYPES[type_name])
        if isinstance(data, int):
            self.byte(3)
            self.word(data)
        elif nul:
            self.byte(0)
            self.text(data)
        else:
            self.byte(2)
            self.text(data)

    def delete_value(self, device, suffix, name, keyword_list="jumbo", keyword=0):
        self.byte(OP_DELETE)
        self._path(device, suffix, keyword_list, keyword)
        self.byte(0)
        self.byte(VALUE_NAMES.index(name))

    def delete_key(self, device, suffix, keyword_list="jumbo", keyword=0):
        self.byte(OP_DELETE)
        self._path(device, suffix, keyword_list, keyword)
        self.byte(1)

    def entry(self, device=None, name=None, units=0, description_length=None, mac=(0, 0x1B, 0x21, 1, 2, 3, 4, 5),
              address_length=6, status=1, speed=None, raw_speed=0, first=True, no_name=False, no_description=False):
        """An IP Helper entry named after device's NetCfgInstanceId, or name;
        no_name and no_description make those pointers null."""
        self.byte(OP_ENTRY)
        if device is not None:
            self.byte(0)
            self.byte(device)
        elif name is not None:
            self.byte(2)
            self.text(name)
        else:
            self.byte(3)
        if description_length is not None:
            self.byte(1)
            self.byte(LENGTHS.index(description_length))
        else:
            self.byte(0)
            self.byte(units)
        self.byte(0)  # a pattern of accented letters
        self.raw(bytes(mac) + bytes(8 - len(mac)))
        self.byte(address_length)
        self.byte(status)
        if speed is not None:
            self.byte(1)
            self.byte(SPEEDS.index(speed))
        else:
            self.byte(0)
            self.long(raw_speed)
        self.byte((1 if first else 0) | (2 if no_name else 0) | (4 if no_description else 0))

    def string(self, id, text=None, absent=False, empty=False, long_list=False, nul_first=False):
        self.byte(OP_STRING)
        self.byte(STRING_IDS[id])
        if absent:
            self.byte(0)
        elif empty:
            self.byte(1)
        elif long_list:
            self.byte(4)
            self.byte(7)  # 2047 letters, then the real keywords
        elif nul_first:
            self.byte(5)
        else:
            self.byte(2)
            self.text(text)

    def fault(self, which, value=0):
        """0 scan fails, 1 adapter table (value 1 always overflows, 2 fails),
        2 the (value+1)-th device lookup from now, 3/4 the (value+1)-th
        install-parameter / installer call from now, 5 the (value+1)-th state
        read from now, 6 writes denied, 7 RegSetValueExA fails, 8 devmgr
        (value 1 absent, 2 no entry), 9 clear, 10 the system folder (value 1
        unreadable, 2 too long), 11 the registry operator destroyed."""
        self.byte(OP_FAULT)
        self.byte(which)
        if which in (1, 2, 3, 4, 5, 8, 10):
            self.byte(value)

    def platform_allocation_fault(self, nth=None, from_nth=None, larger=None, exactly=None):
        self.byte(OP_ALLOCATION)
        if nth is not None or from_nth is not None:
            self.byte(1)
            self.byte(1 if nth is not None else 0)
            self.byte((nth or from_nth) - 1)
        elif larger is not None or exactly is not None:
            self.byte(3)
            self.byte(1 if larger is not None else 0)
            self.byte(SIZES.index(larger if larger is not None else exactly))
        else:
            self.byte(0)

    def throwing_allocation(self, nth):
        """The nth ordinary allocation of each call throws (0: none)."""
        self.byte(OP_ALLOCATION)
        self.byte(5)
        if nth == 0:
            self.byte(0)
        else:
            self.byte(1)
            self.short(nth - 1)

    def change(self, device, which, status=0, problem=0, driver_key=False, fault=0):
        """0 present, 1 known, 2 readable toggled; 3 disabled; 4 status and
        problem; 7 how the enumerator (or with driver_key the driver key)
        misreads: fault 0 not at all, 1 it grows once sized, 2 it holds no
        bytes."""
        self.byte(OP_CHANGE)
        self.byte(device)
        self.byte(which)
        if which == 4:
            self.word(status)
            self.byte(problem)
        elif which == 7:
            self.byte(1 if driver_key else 0)
            self.byte(fault)

    # Calls. index counts the list, or "past", "-1" or "huge".
    def _index(self, index, count):
        if index == "past":
            self.byte(count)
        elif index == "-1":
            self.byte(count + 1)
        elif index == "huge":
            self.byte(count + 2)
        else:
            self.byte(index)

    def call(self, which, index=0, count=1, extra=()):
        self.byte(OP_CALL)
        self.byte(which)
        if which in (CALL_INFO, CALL_INFO_NULL, CALL_RESET):
            self._index(index, count)
        elif which == CALL_JUMBO:
            self._index(index, count)
            for b in extra:
                self.byte(b)
        elif which == CALL_BUFFERS:
            self.byte(extra[0])  # 0 receive, 1 transmit
            self._index(index, count)
            self.byte(extra[1])  # 0 min, 1 max, 2 min-1, 3 max+1, 4 middle, 5 INT_MIN, 6 INT_MAX
        elif which == CALL_SHEET:
            self.byte(extra[0] if extra else 1)  # 1: null parent
            self._index(index, count)

    def enum(self):
        self.call(CALL_ENUM)


def seeds():
    s = {}

    def seed(name):
        def register(build):
            script = Script()
            build(script)
            s[name] = bytes(script.data)
            return build
        return register

    @seed("one-adapter")
    def _(m):
        m.adapter(1)

    @seed("sixteen-adapters-wireless-usb")
    def _(m):
        m.adapters(16)
        m.adapter(17, wifi=True)
        m.adapter(18, usb=True, properties="r", listed=False)
        m.enum()

    @seed("link-speed-boundaries")
    def _(m):
        for n, speed in enumerate([2147483647000000, 2147483648000000, 999999, (1 << 64) - 1]):
            m.adapter(n + 1, properties="")
            m.entry(device=n, speed=speed, status=1 + n, units=3, address_length=[6, 0, 8, 255][n])

    @seed("registry-text-lengths")
    def _(m):
        m.adapter(1, properties="rt")
        m.value(0, "", "DeviceInstanceID", "A" * 255)                 # 256 bytes with the NUL: fits
        m.value(0, "", "NetCfgInstanceId", "B" * 256)                 # 257: refused
        m.value(0, "", ("keyword", "receive", 0), "C" * 256, nul=False)  # 256 without a NUL: refused
        m.value(0, "", ("keyword", "transmit", 0), 300, type_name="REG_DWORD")
        m.value(0, "Params", "max", "7" * 255, keyword_list="transmit")
        m.value(0, "Params", "min", b"12\x0034", keyword_list="transmit", type_name="REG_MULTI_SZ")
        m.enum()
        m.call(CALL_BUFFERS, 0, extra=(1, 1))

    @seed("enum-names")
    def _(m):
        m.adapter(1, properties="j")
        m.value(0, "Enum", "x" * 254, "254 characters")
        m.value(0, "Enum", "9" * 255, "255 characters: still listed")
        m.value(0, "Enum", "8" * 256, "256: ends the listing")
        m.value(0, "Enum", "off", "after the end")
        m.adapter(2, properties="j", keywords=(1, 0, 0))
        m.delete_key(1, "Enum", keyword=1)

    @seed("keyword-resources")
    def _(m):
        m.adapter(1, keywords=(2, 1, 1))
        m.string(102, ",,RxBufferSize,,,")
        m.string(103, ",,,")
        m.enum()
        m.string(101, long_list=True)
        m.string(102, long_list=True)
        m.enum()
        m.string(101, nul_first=True)
        m.enum()
        m.string(102, empty=True)
        m.enum()
        m.string(101, absent=True)

    # Keyword candidates that no key can be named after: the current value is
    # stored, the description's key cannot be.
    @seed("jumbo-keyword-with-leading-backslash")
    def _(m):
        m.string(101, "\\VEN_8086")
        m.adapter(1)
        m.enum()

    @seed("keywords-ending-in-a-backslash")
    def _(m):
        m.string(101, ",,RwifixBuSYSTEM\\")
        m.string(102, "RxBufferSize\\")
        m.adapter(1)
        m.enum()
        m.call(CALL_JUMBO, 0, extra=(1, 1))

    @seed("properties-unreadable-once-sized")
    def _(m):
        m.device(number=1, flags=16)
        m.device(number=2, flags=32)
        m.device(number=3)
        m.enum()
        m.device(number=4, flags=64)
        m.device(number=5, flags=128)
        m.enum()
        m.change(2, 7, fault=1)
        m.change(1, 7, driver_key=True, fault=2)
        m.change(0, 7, fault=0)
        m.enum()

    @seed("table-entries-without-name-or-description")
    def _(m):
        m.adapter(1, listed=False)
        m.adapter(2, listed=False)
        m.entry(device=0, no_name=True, units=4)
        m.entry(device=0, no_description=True, units=4, first=False)
        m.entry(device=1, no_description=True, units=4)
        m.enum()

    @seed("system-folder-and-registry-operator-faults")
    def _(m):
        m.adapter(1)
        m.enum()
        m.fault(10, 1)
        m.call(CALL_SHEET, 0)
        m.fault(10, 2)
        m.call(CALL_SHEET, 0)
        m.fault(9)
        m.fault(11)
        m.platform_allocation_fault(nth=1)
        m.call(CALL_BUFFERS, 0, extra=(0, 0))
        m.fault(11)
        m.enum()
        m.platform_allocation_fault()
        m.call(CALL_BUFFERS, 0, extra=(1, 1))

    @seed("odd-devices")
    def _(m):
        m.device(enumerator=0, driver_key=3, length=255)
        m.device(enumerator=1, driver_key=3, length=256)
        m.device(enumerator=8, number=2)
        m.device(enumerator=2, number=3)
        m.device(enumerator=7, number=4)
        m.device(driver_key=6, number=5)
        m.device(driver_key=2, number=6)
        m.device(driver_key=4, number=7)
        m.device(driver_key=7, number=8)
        m.device(number=9, flags=1)
        m.device(number=10, flags=2)
        m.device(number=11, flags=4)
        m.device(number=12, status=1, problem=1)
        m.device(number=13, status=3, problem=1, flags=8)
        m.enum()
        m.call(CALL_RESET, 0, count=5)
        m.change(11, 1)
        m.enum()

    @seed("partial-ranges")
    def _(m):
        m.adapter(1, properties="rt")
        m.delete_value(0, "Params", "step", keyword_list="receive")
        m.value(0, "", ("keyword", "receive", 1), "64")
        m.value(0, "Params", "max", "256", keyword_list="receive", keyword=1)
        m.value(0, "Params", "min", "16", keyword_list="receive", keyword=1)
        m.value(0, "Params", "step", "4", keyword_list="receive", keyword=1)
        m.delete_value(0, "Params", "min", keyword_list="transmit")
        m.enum()
        m.call(CALL_BUFFERS, 0, extra=(0, 3))
        m.call(CALL_BUFFERS, 0, extra=(1, 0))

    @seed("numbers")
    def _(m):
        m.adapter(1)
        for text in ["  -2147483649", "+2147483648", "99999999999999999999", "\t\n 42abc", "-", "--5", "0x10"]:
            m.value(0, "", ("keyword", "receive", 0), text)
            m.enum()
            m.call(CALL_BUFFERS, 0, extra=(0, 5))
            m.call(CALL_BUFFERS, 0, extra=(0, 6))

    @seed("adapter-table-faults")
    def _(m):
        m.adapters(6)
        m.enum()
        m.fault(1, 1)
        m.enum()
        m.fault(1, 2)
        m.enum()
        m.fault(9)
        m.platform_allocation_fault(exactly=440)
        m.enum()
        m.platform_allocation_fault(larger=440)
        m.enum()

    @seed("allocation-faults")
    def _(m):
        m.adapter(1)
        m.adapter(2, usb=True)
        m.platform_allocation_fault(nth=1)
        m.enum()
        m.platform_allocation_fault(nth=3)
        m.enum()
        m.platform_allocation_fault(from_nth=2)
        m.enum()
        m.call(CALL_JUMBO, 0, count=2, extra=(1, 0))
        m.platform_allocation_fault()
        m.throwing_allocation(5)
        m.enum()
        m.throwing_allocation(40)
        m.enum()
        m.call(CALL_SHEET, 0, count=2)

    @seed("restart-faults")
    def _(m):
        m.adapter(1)
        m.adapter(2)
        m.enum()
        for which, value in [(3, 0), (4, 0), (3, 1), (4, 1), (2, 0)]:
            m.fault(which, value)
            m.call(CALL_RESET, 1, count=2)
            m.fault(9)
        m.change(1, 1)
        m.call(CALL_RESET, 1, count=2)
        m.change(0, 3)
        m.fault(5, 1)
        m.enum()

    @seed("scan-faults-and-stale-list")
    def _(m):
        m.adapters(4)
        m.enum()
        m.change(1, 0)
        m.change(2, 2)
        m.delete_key(3, "")
        m.call(CALL_BUFFERS, 3, count=4, extra=(0, 0))
        m.call(CALL_RESET, 1, count=4)
        m.fault(0)
        m.enum()
        m.call(CALL_INFO, 0, count=0)
        m.fault(0)
        m.fault(2, 2)
        m.enum()

    @seed("property-sheet")
    def _(m):
        m.adapter(1)
        m.adapter(2)
        m.adapter(3)
        m.value(1, "", "DeviceInstanceID", "PCI\\VEN_8086 /evil")
        m.value(2, "", "DeviceInstanceID", "PCI\\\"quoted\"")
        m.enum()
        for i in range(3):
            m.call(CALL_SHEET, i, count=3, extra=(0,))
        m.fault(8, 1)
        m.call(CALL_SHEET, 0, count=3)
        m.fault(8, 2)
        m.call(CALL_SHEET, 0, count=3)

    @seed("descriptions-and-writes")
    def _(m):
        m.adapter(1, properties="jr")
        m.entry(device=0, description_length=255, speed=1000000000)
        m.adapter(2, properties="jr")
        m.entry(device=1, description_length=256, speed=10000000, status=2)
        m.adapter(3, properties="jr")
        m.entry(device=2, description_length=1000, speed=0, status=7)
        m.entry(name="", units=5, first=False)
        m.enum()
        m.call(CALL_JUMBO, 0, count=3, extra=(1, 200))
        m.fault(6)
        m.call(CALL_JUMBO, 1, count=3, extra=(0,))
        m.fault(6)
        m.fault(7)
        m.call(CALL_BUFFERS, 2, count=3, extra=(0, 1))
        m.fault(7)
        m.call(CALL_BUFFERS, "huge", count=3, extra=(0, 1))
        m.call(CALL_INFO, "-1", count=3)
        m.call(CALL_INFO_NULL, 0, count=3)
        m.call(CALL_ENUM_NULL)
        m.call(CALL_IPV4)

    return s


def main():
    os.makedirs(CORPUS, exist_ok=True)
    for old in os.listdir(CORPUS):
        os.remove(os.path.join(CORPUS, old))
    for name, data in sorted(seeds().items()):
        with open(os.path.join(CORPUS, name), "wb") as f:
            f.write(data)
        if "--trace" in sys.argv:
            fuzzer = os.path.join(HERE, "..", "build", "fuzz", "fuzz", "velkor_fuzz")
            print("==", name, len(data), "bytes")
            subprocess.run([fuzzer, os.path.join(CORPUS, name)], env=dict(os.environ, VELKOR_FUZZ_TRACE="1"))


if __name__ == "__main__":
    main()
