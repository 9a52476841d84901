"""Velkor for Python: the machine's wired network adapters through ctypes.

    import velkor
    for adapter in velkor.adapters():
        print(adapter.index, adapter.description, adapter.receive_buffers)
    velkor.set_receive_buffers(0, 512)

Loads Velkor.dll on Windows and libVelkor.so (the native build) elsewhere:
the one beside this package (the release archive's package carries a copy),
else the file the environment variable VELKOR_LIBRARY names, else (not on
Windows) the installed libVelkor.so.1, which the system's loader finds by its
soname; without any it raises LibraryNotFoundError, saying where it looked.
No dependencies beyond the standard library.

The process holds one copy of the library and so one engine: every Velkor
object for the same file, and the module-level functions, share the adapter
list of the latest enumeration.

Threads: the library locks nothing and expects its host to call it one call at
a time. This binding does that duty: every call into the library, and every
sequence that must see one enumeration (adapters()), holds velkor.LOCK, one
re-entrant lock for the whole process. Code that calls the library some other
way in the same process (ctypes of its own, another binding) holds LOCK too.

Needs a 64-bit Python: Velkor.dll is a 64-bit module, and a 32-bit interpreter
is refused at import with an ImportError that says so.

As with the library itself, indexes count the adapters of the latest
enumeration (adapters() or enum_nic()), and records are snapshots: a change
shows in a record only after the next enumeration. A status other than
success is raised as VelkorError; on Linux it carries the system's reason
("needs root or CAP_NET_ADMIN"), and linux_info() has the facts of an
adapter that the record has no room for.

Every advanced property of an adapter (velkor_properties.h), read afresh:

    for p in velkor.adapters()[0].properties:
        print(p.name, p.current, p.kind, [c.value for c in p.choices])
    velkor.set_property(adapter, "*FlowControl", "Rx Enabled")   # Linux: "rx-gro", "off"

An adapter is named by its Adapter or its NetCfgInstanceId (Linux: the
interface name). On Windows they come from VelkorProperties.dll beside
Velkor.dll; natively from the same library.
"""

import ctypes
import os
import sys
import threading
from dataclasses import dataclass
from typing import ClassVar, List, Optional, Tuple, Union

# Loading would fail later with a bare "not a valid Win32 application".
if sys.maxsize <= 2 ** 32:
    raise ImportError(f"velkor needs a 64-bit Python: Velkor.dll is a 64-bit module, and this Python "
                      f"({sys.executable}) is a 32-bit one; install the 64-bit Python (x86-64) and this package "
                      f"into it")

__version__ = "1.0.2004.8201"

__all__ = [
    "VelkorError", "LibraryNotFoundError", "library_path", "NICInfo", "Adapter", "JumboPacket", "BufferCount", "Velkor", "STATUS_TEXT", "load",
    "adapters", "enum_nic", "nic_info", "enable_jumbo_packet", "set_receive_buffers", "set_transmit_buffers",
    "show_property_sheet", "show_ipv4_dialog", "reset", "LinuxInfo", "linux_info", "LOCK",
    "Property", "Choice", "properties", "set_property", "PROPERTY_STATUS_TEXT",
]

# One for the process, whichever file or object: the library's engine is one
# per process, and it is not safe to call from two threads at once.
LOCK = threading.RLock()

# ------------------------------------------------------------------ statuses

NIC_SUCCESS = 0
NIC_ERR_INDEX = -1
NIC_ERR_PARAM = -2
NIC_ERR_SET_JUMBO = -3
NIC_ERR_SET_RXBUF = -4
NIC_ERR_SET_TXBUF = -5
NIC_ERR_DEVICE_SCAN = -6
NIC_ERR_PROP_DIALOG = -7
NIC_ERR_UNSUPPORTED = -8
NIC_ERR_NO_MEMORY = -9
NIC_ERR_RESTART = -10
NIC_ERR_JUMBO_KEYWORDS = -11
NIC_ERR_RXBUF_KEYWORDS = -12
NIC_ERR_TXBUF_KEYWORDS = -13
# velkor_properties.h's one status of its own, which Velkor.dll never answers.
NIC_ERR_SET_PROPERTY = -14

_ADMIN = "Changing an adapter needs an administrator: run again from an elevated prompt (Run as administrator)."

# status: (name, message, advice), word for word as in include/velkor_status.h,
# which the binding's tests compare this with.
STATUS_TEXT = {
    NIC_SUCCESS: ("NIC_SUCCESS", "the operation was carried out", ""),
    NIC_ERR_INDEX: (
        "NIC_ERR_INDEX", "there is no adapter at that index",
        "List the adapters again and use an index from that list; indexes count from 0 and change when "
        "adapters come or go."),
    NIC_ERR_PARAM: (
        "NIC_ERR_PARAM", "the value is outside the range the adapter's driver allows, or an argument is missing",
        "Choose a number between the property's minimum and maximum, both allowed, as the adapter's record "
        "lists them."),
    NIC_ERR_SET_JUMBO: (
        "NIC_ERR_SET_JUMBO", "writing the jumbo-packet setting to the adapter's driver key failed", _ADMIN),
    NIC_ERR_SET_RXBUF: (
        "NIC_ERR_SET_RXBUF", "writing the receive-buffers setting to the adapter's driver key failed", _ADMIN),
    NIC_ERR_SET_TXBUF: (
        "NIC_ERR_SET_TXBUF", "writing the transmit-buffers setting to the adapter's driver key failed", _ADMIN),
    NIC_ERR_DEVICE_SCAN: (
        "NIC_ERR_DEVICE_SCAN", "the system refused to list the network-class devices",
        "Check that the Plug and Play service is running and that Device Manager shows the network adapters, "
        "then try again."),
    NIC_ERR_PROP_DIALOG: (
        "NIC_ERR_PROP_DIALOG",
        "the adapter's property sheet cannot be opened: devmgr.dll or its entry point is missing, or the "
        "adapter's device ID is unusable",
        "Open the adapter's properties in Device Manager (devmgmt.msc) instead."),
    NIC_ERR_UNSUPPORTED: (
        "NIC_ERR_UNSUPPORTED", "the adapter does not offer this property",
        "Its driver has no such setting, or describes it incompletely; choose another adapter or property."),
    NIC_ERR_NO_MEMORY: ("NIC_ERR_NO_MEMORY", "the system ran out of memory", "Close other programs and try again."),
    NIC_ERR_RESTART: (
        "NIC_ERR_RESTART", "restarting the adapter failed part-way, so it may be left disabled",
        "Restarting an adapter needs an administrator: run again from an elevated prompt, or enable the adapter "
        "in Device Manager."),
    NIC_ERR_JUMBO_KEYWORDS: (
        "NIC_ERR_JUMBO_KEYWORDS",
        "Velkor.dll is damaged: its list of jumbo-packet keywords (string resource 101) is missing",
        "Reinstall Velkor."),
    NIC_ERR_RXBUF_KEYWORDS: (
        "NIC_ERR_RXBUF_KEYWORDS",
        "Velkor.dll is damaged: its list of receive-buffers keywords (string resource 102) is missing",
        "Reinstall Velkor."),
    NIC_ERR_TXBUF_KEYWORDS: (
        "NIC_ERR_TXBUF_KEYWORDS",
        "Velkor.dll is damaged: its list of transmit-buffers keywords (string resource 103) is missing",
        "Reinstall Velkor."),
}


# The statuses velkor_properties.h adds, as include/velkor_status.h words
# them in a table of their own.
PROPERTY_STATUS_TEXT = {
    NIC_ERR_SET_PROPERTY: (
        "NIC_ERR_SET_PROPERTY", "the system refused to store the property's new value",
        "Changing an adapter needs an administrator or root; the library's reason for the refusal says what else "
        "the system objected to."),
}


class VelkorError(Exception):
    """A status other than NIC_SUCCESS from one of the exports.

    status is the code from velkor.h, name its name there, message says what
    went wrong and advice what to do about it; function names the export.
    reason is the system's own account where the library has one (Linux:
    "the driver refused 4096 (Invalid argument)"), else ""; errno the errno
    behind it, else 0.

    What was asked, where the call had it: index (the adapter index), value
    (the number of buffers asked for) and, for a value out of range, the
    adapter's minimum and maximum; count, the number of adapters of the
    latest enumeration when the index was refused. None where not known.
    detail says them in a sentence, else "".
    """

    def __init__(self, status: int, function: str = "", reason: str = "", errno: int = 0, *,
                 index: Optional[int] = None, value: Optional[int] = None, minimum: Optional[int] = None,
                 maximum: Optional[int] = None, step: Optional[int] = None, count: Optional[int] = None,
                 title: str = "value"):
        known = STATUS_TEXT.get(status) or PROPERTY_STATUS_TEXT.get(status)
        if known is None:
            known = (f"status {status}", f"the library answered with status {status}, which this binding does not know",
                     "Use a binding made for the same version of Velkor.")
        self.status = status
        self.name, self.message, self.advice = known
        self.function = function
        self.reason = reason
        self.errno = errno
        self.index, self.value, self.minimum, self.maximum, self.count = index, value, minimum, maximum, count
        self.detail = _detail(status, index, value, minimum, maximum, step, count, title)
        where = f"{function}: " if function else ""
        why = f": {reason}" if reason else ""
        detail = f" {self.detail}" if self.detail else ""
        super().__init__(f"{where}{self.message}{why} [{self.name}, {status}].{detail} {self.advice}")


def _detail(status, index, value, minimum, maximum, step, count, title) -> str:
    # The words velkorctl uses for the same failures.
    if status == NIC_ERR_INDEX and index is not None:
        if count is None:
            return f"You asked for index {index}."
        if count <= 0:
            return f"There are no wired adapters; you asked for index {index}."
        if count == 1:
            return f"There is one adapter, index 0; you asked for {index}."
        return f"There are {count} adapters, indexes 0 to {count - 1}; you asked for {index}."
    if status == NIC_ERR_PARAM and value is not None:
        if minimum is None or maximum is None:
            return f"You asked for {value}."
        steps = f" in steps of {step}" if step is not None else ""
        return f"Allowed {title} for adapter {index}: {minimum} to {maximum}{steps}; you asked for {value}."
    return ""


# -------------------------------------------------------------------- record

class NICInfo(ctypes.Structure):
    """The library's 2100-byte record, field for field as velkor.h lays it out."""

    _fields_ = [
        ("Description", ctypes.c_uint16 * 256),
        ("DriverKey", ctypes.c_char * 256),
        ("DeviceInstanceID", ctypes.c_char * 256),
        ("NetCfgInstanceId", ctypes.c_char * 256),
        ("MacAddress", ctypes.c_char * 256),
        ("JumboPacket", ctypes.c_int32),
        ("JumboEnableValue", ctypes.c_int32),
        ("JumboDisableValue", ctypes.c_int32),
        ("ReceiveBuffers", ctypes.c_int32),
        ("ReceiveBuffersMax", ctypes.c_int32),
        ("ReceiveBuffersMin", ctypes.c_int32),
        ("ReceiveBuffersStep", ctypes.c_int32),
        ("TransmitBuffers", ctypes.c_int32),
        ("TransmitBuffersMax", ctypes.c_int32),
        ("TransmitBuffersMin", ctypes.c_int32),
        ("TransmitBuffersStep", ctypes.c_int32),
        ("LinkSpeed", ctypes.c_int32),
        ("Enabled", ctypes.c_uint8),
        ("Connected", ctypes.c_uint8),
        ("Padding", ctypes.c_uint8 * 2),
        ("Reserved", ctypes.c_uint8 * 512),
    ]


NICINFO_SIZE = 2100
NICINFO_OFFSETS = {
    "Description": 0, "DriverKey": 512, "DeviceInstanceID": 768, "NetCfgInstanceId": 1024, "MacAddress": 1280,
    "JumboPacket": 1536, "JumboEnableValue": 1540, "JumboDisableValue": 1544, "ReceiveBuffers": 1548,
    "ReceiveBuffersMax": 1552, "ReceiveBuffersMin": 1556, "ReceiveBuffersStep": 1560, "TransmitBuffers": 1564,
    "TransmitBuffersMax": 1568, "TransmitBuffersMin": 1572, "TransmitBuffersStep": 1576, "LinkSpeed": 1580,
    "Enabled": 1584, "Connected": 1585, "Padding": 1586, "Reserved": 1588,
}

# A record laid out otherwise would be read as garbage; refuse to load instead.
if ctypes.sizeof(NICInfo) != NICINFO_SIZE or any(
        getattr(NICInfo, field).offset != offset for field, offset in NICINFO_OFFSETS.items()):
    raise ImportError("velkor: this Python lays out NICInfo differently from velkor.h")


@dataclass(frozen=True)
class JumboPacket:
    offered: bool             # a setter can change it
    current: Optional[int]    # None: the adapter does not offer it
    on: Optional[bool]        # current is the "on" number
    on_value: Optional[int]
    off_value: Optional[int]


@dataclass(frozen=True)
class BufferCount:
    offered: bool
    current: Optional[int]
    minimum: Optional[int]    # both bounds allowed
    maximum: Optional[int]
    step: Optional[int]       # the driver's advice, not enforced


@dataclass(frozen=True)
class Choice:
    """One choice of a "choice" property."""
    value: str       # what is stored, and what set_property takes
    text: str        # what a person reads ("Rx & Tx Enabled"); Linux: the value
    selected: bool   # the current value is it, or holds it


@dataclass(frozen=True)
class Property:
    """One advanced property of an adapter, as it was when read."""
    name: str                   # what set_property takes: Windows the keyword, Linux the table's word
    display_name: str
    group: str                  # Linux: "link", "rings", "features", ...; Windows: ""
    kind: str                   # "switch", "number", "choice", "text" or "fixed"
    changeable: bool
    current: str                # "on", "off", a number, a choice's value (several spaced), a text
    default: Optional[str]      # what "default" puts back; None where the system has none
    lasting_key: str            # Linux: the systemd .link key that makes it last; "" where none
    minimum: Optional[int]      # numbers: the range, both ends allowed, on step from the minimum
    maximum: Optional[int]
    step: Optional[int]
    base: Optional[int]         # 10, or 16 where the driver writes its numbers in hexadecimal
    choices: Tuple[Choice, ...]
    several: bool               # a choice of any number of its choices at once ("phy magic")
    max_length: Optional[int]   # texts
    upper_case: bool            # texts: stored in capitals


@dataclass(frozen=True)
class Adapter:
    index: int
    description: str
    mac_address: str
    link_speed_mbps: Optional[int]
    connected: bool
    enabled: bool
    driver_key: str
    device_instance_id: str
    net_cfg_instance_id: str
    jumbo_packet: JumboPacket
    receive_buffers: BufferCount
    transmit_buffers: BufferCount
    # What the system calls it: on Linux the interface name, on Windows the
    # connection name ("Ethernet 2", from VelkorProperties.dll's list); ""
    # where it has none.
    name: str = ""
    # The MAC address as ip writes it, "8c:ec:4b:5a:2e:91", as velkorctl's
    # JSON gives it; "" where there is none. mac_address is the record's.
    mac: str = ""
    # The library the record came from, whose properties the adapter has:
    # set on the instance, and no field, so that comparing, copying and
    # dataclasses.asdict() see the record alone.
    _library: ClassVar[Optional["Velkor"]] = None

    @property
    def properties(self) -> Tuple[Property, ...]:
        """Every advanced property of the adapter, read afresh at each use."""
        return (self._library or load()).properties(self)


def _number(value: int) -> Optional[int]:
    return None if value == -1 else value


def _text(field: bytes) -> str:
    # ANSI code page text; identifiers and MAC addresses are ASCII.
    return field.decode("mbcs" if sys.platform == "win32" else "latin-1")


def _description(info: NICInfo) -> str:
    units = list(info.Description)
    length = units.index(0) if 0 in units else len(units)
    # A lone surrogate (say, a pair cut in two) becomes U+FFFD.
    return bytes(info.Description)[:2 * length].decode("utf-16-le", errors="replace")


def _buffers(current: int, minimum: int, maximum: int, step: int) -> BufferCount:
    # Offered when the value and the driver's whole description were read;
    # the step is read last.
    offered = current != -1 and minimum != -1 and maximum != -1 and step != -1
    return BufferCount(offered, _number(current), _number(minimum), _number(maximum), _number(step))


def to_adapter(index: int, info: NICInfo, library: Optional["Velkor"] = None, name: str = "") -> Adapter:
    """The record as plain Python values; -1 ("nothing read") becomes None.
    name is what the system calls the adapter, where the caller knows it."""
    jumbo = JumboPacket(
        offered=info.JumboPacket != -1 and info.JumboEnableValue != -1 and info.JumboDisableValue != -1,
        current=_number(info.JumboPacket),
        on=None if info.JumboPacket == -1 else info.JumboPacket == info.JumboEnableValue,
        on_value=_number(info.JumboEnableValue),
        off_value=_number(info.JumboDisableValue))
    adapter = Adapter(
        index=index,
        description=_description(info),
        mac_address=_text(info.MacAddress),
        link_speed_mbps=_number(info.LinkSpeed),
        connected=info.Connected != 0,
        enabled=info.Enabled != 0,
        driver_key=_text(info.DriverKey),
        device_instance_id=_text(info.DeviceInstanceID),
        net_cfg_instance_id=_text(info.NetCfgInstanceId),
        jumbo_packet=jumbo,
        receive_buffers=_buffers(info.ReceiveBuffers, info.ReceiveBuffersMin, info.ReceiveBuffersMax,
                                 info.ReceiveBuffersStep),
        transmit_buffers=_buffers(info.TransmitBuffers, info.TransmitBuffersMin, info.TransmitBuffersMax,
                                  info.TransmitBuffersStep),
        name=name,
        mac=_text(info.MacAddress).replace("-", ":").lower())
    if library is not None:
        object.__setattr__(adapter, "_library", library)
    return adapter


@dataclass(frozen=True)
class LinuxInfo:
    """What velkor_linux.h adds on Linux; "" and -1 where unknown."""
    ifindex: int
    name: str
    driver: str
    bus: str                 # "pci" or "usb"
    bus_address: str         # "0000:03:00.0", or a USB port path such as "2-1.3"
    path: str                # as udev's ID_PATH: "pci-0000:03:00.0"
    vendor_id: int
    device_id: int
    vendor: str              # from the hardware database
    model: str
    permanent_address: str   # "8c:ec:4b:5a:2e:91", or ""
    mtu: int
    min_mtu: int
    max_mtu: int


class _LinuxInfo(ctypes.Structure):
    _fields_ = [
        ("size", ctypes.c_uint32),
        ("ifindex", ctypes.c_uint32),
        ("name", ctypes.c_char * 16),
        ("driver", ctypes.c_char * 64),
        ("bus", ctypes.c_char * 8),
        ("busAddress", ctypes.c_char * 64),
        ("path", ctypes.c_char * 128),
        ("vendorId", ctypes.c_uint16),
        ("deviceId", ctypes.c_uint16),
        ("vendor", ctypes.c_char * 128),
        ("model", ctypes.c_char * 128),
        ("permanentAddress", ctypes.c_char * 24),
        ("mtu", ctypes.c_int32),
        ("minMtu", ctypes.c_int32),
        ("maxMtu", ctypes.c_int32),
    ]


def _utf8(field: bytes) -> str:
    return field.decode("utf-8", errors="replace")


# velkor_properties.h's structs, each set to its size before a call.
class _VelkorAdapter(ctypes.Structure):
    _fields_ = [
        ("size", ctypes.c_uint32),
        ("properties", ctypes.c_uint32),
        ("id", ctypes.c_char * 256),
        ("name", ctypes.c_char * 768),
        ("description", ctypes.c_char * 768),
    ]


class _VelkorProperty(ctypes.Structure):
    _fields_ = [
        ("size", ctypes.c_uint32),
        ("kind", ctypes.c_int32),
        ("changeable", ctypes.c_int32),
        ("name", ctypes.c_char * 256),
        ("displayName", ctypes.c_char * 256),
        ("group", ctypes.c_char * 32),
        ("current", ctypes.c_char * 256),
        ("defaultValue", ctypes.c_char * 256),
        ("lastingKey", ctypes.c_char * 64),
        ("hasDefault", ctypes.c_int32),
        ("minimum", ctypes.c_int64),
        ("maximum", ctypes.c_int64),
        ("step", ctypes.c_int64),
        ("base", ctypes.c_uint32),
        ("choices", ctypes.c_uint32),
        ("maxLength", ctypes.c_uint32),
        ("upperCase", ctypes.c_int32),
        ("several", ctypes.c_int32),
    ]


class _VelkorChoice(ctypes.Structure):
    _fields_ = [
        ("size", ctypes.c_uint32),
        ("selected", ctypes.c_int32),
        ("value", ctypes.c_char * 256),
        ("text", ctypes.c_char * 256),
    ]


# As velkor_properties.h's layout checks say; the tests compare the two.
PROPERTY_LAYOUTS = {
    _VelkorAdapter: (1800, {"properties": 4, "id": 8, "name": 264, "description": 1032}),
    _VelkorProperty: (1184, {"kind": 4, "changeable": 8, "name": 12, "displayName": 268, "group": 524,
                             "current": 556, "defaultValue": 812, "lastingKey": 1068, "hasDefault": 1132,
                             "minimum": 1136, "maximum": 1144, "step": 1152, "base": 1160, "choices": 1164,
                             "maxLength": 1168, "upperCase": 1172, "several": 1176}),
    _VelkorChoice: (520, {"selected": 4, "value": 8, "text": 264}),
}
if any(ctypes.sizeof(struct) != size or any(getattr(struct, f).offset != o for f, o in offsets.items())
       for struct, (size, offsets) in PROPERTY_LAYOUTS.items()):
    raise ImportError("velkor: this Python lays out velkor_properties.h's structs differently from the header")

_KINDS = {1: "switch", 2: "number", 3: "choice", 4: "text", 5: "fixed"}
_COMPANION_NAME = "VelkorProperties.dll"


# ------------------------------------------------------------------- library

_LIBRARY_NAME = "Velkor.dll" if sys.platform == "win32" else "libVelkor.so"
# What an installed library answers to: the loader looks it up in its cache
# and folders (and LD_LIBRARY_PATH) as it would for a program linked to it.
_SONAME = None if sys.platform == "win32" else "libVelkor.so.1"
_UINT_MAX = 2 ** 32 - 1
_HANDLE_MAX = 2 ** (8 * ctypes.sizeof(ctypes.c_void_p)) - 1
# The length of the latest enumeration, per loaded file (its loader handle),
# for the messages of a refused index; held under LOCK.
_COUNTS = {}
# The system's name of each adapter by NetCfgInstanceId, per loaded file, made
# once per enumeration; held under LOCK.
_NAMES = {}


class LibraryNotFoundError(OSError):
    """Neither the package's folder, VELKOR_LIBRARY nor the system's loader has the library."""


def _loader_refuses(name: str) -> Optional[str]:
    """The loader's reason for not loading name, or None when it loads."""
    try:
        ctypes.CDLL(name)
    except OSError as e:
        return str(e)
    return None


def library_path() -> str:
    """Where load() takes the library from when given no path: a file, or
    the soname the system's loader resolves."""
    beside = os.path.join(os.path.dirname(os.path.abspath(__file__)), _LIBRARY_NAME)
    if os.path.isfile(beside):
        return beside
    named = os.environ.get("VELKOR_LIBRARY")
    if named:
        if not os.path.isfile(named):
            raise LibraryNotFoundError(
                f"velkor: VELKOR_LIBRARY names {named}, which is not a file; set it to the path of "
                f"{_LIBRARY_NAME}")
        return named
    looked = [f"{_LIBRARY_NAME} is not beside the package ({beside})", "VELKOR_LIBRARY is not set"]
    if _SONAME:
        refused = _loader_refuses(_SONAME)
        if refused is None:
            return _SONAME
        looked.append(f"the system's loader does not load {_SONAME} ({refused})")
    raise LibraryNotFoundError(
        f"velkor: {', '.join(looked[:-1])} and {looked[-1]}; "
        f"set VELKOR_LIBRARY to the path of {_LIBRARY_NAME} (natively, build/hosts/libVelkor.so of the hosts "
        f"preset), or put a copy of it beside the package")


def _is_int(value) -> bool:
    # A bool is an int to Python, but True is no adapter index or count.
    return isinstance(value, int) and not isinstance(value, bool)


def _checked_type(index: int, function: str) -> int:
    if not _is_int(index):
        raise TypeError(f"{function}: the index must be an int, not {type(index).__name__}")
    return index


def _fits_index(index: int) -> bool:
    # ctypes would cut a larger number to 32 bits, and the cut one may name a
    # real adapter. A negative index the library takes as a very large one.
    return 0 <= index <= _UINT_MAX


def _value(value: int, function: str) -> int:
    if not _is_int(value):
        raise TypeError(f"{function}: the number of buffers must be an int, not {type(value).__name__}")
    return value


def _flag(enable: bool, function: str) -> int:
    # Anything else would be taken for its truth value: 'no' would switch on.
    if not isinstance(enable, bool):
        raise TypeError(f"{function}: enable must be True or False, not {type(enable).__name__}")
    return 1 if enable else 0


def _window(parent: Optional[int], function: str) -> Optional[int]:
    if parent is not None and not _is_int(parent):
        raise TypeError(f"{function}: parent must be a window handle (an int) or None, not "
                        f"{type(parent).__name__}")
    # ctypes would cut it to the pointer's width: another window, or none.
    if parent is not None and not 0 <= parent <= _HANDLE_MAX:
        raise OverflowError(f"{function}: parent {parent} is no window handle: a handle is 0 to {_HANDLE_MAX}")
    return parent


class Velkor:
    """The library's exports. The process loads a file once: objects for the
    same path share its one engine and adapter list."""

    def __init__(self, path: Optional[str] = None):
        self.path = path or library_path()
        self._dll = ctypes.CDLL(self.path)
        signatures = {
            "EnumNIC": [ctypes.POINTER(ctypes.c_int)],
            "GetNICInfo": [ctypes.c_uint, ctypes.POINTER(NICInfo)],
            "EnableJumboPacket": [ctypes.c_uint, ctypes.c_ubyte],
            "SetReceiveBuf": [ctypes.c_uint, ctypes.c_int],
            "SetTransmitBuf": [ctypes.c_uint, ctypes.c_int],
            "ShowNICPropDialog": [ctypes.c_void_p, ctypes.c_uint],
            "ShowIPv4PropDialog": [],
            "ResetNIC": [ctypes.c_uint],
        }
        for name, arguments in signatures.items():
            function = getattr(self._dll, name)
            function.argtypes = arguments
            function.restype = ctypes.c_int
        # The Linux additions (velkor_linux.h); Velkor.dll has none of them.
        self._last_reason = getattr(self._dll, "velkor_last_reason", None)
        self._last_errno = getattr(self._dll, "velkor_last_errno", None)
        self._linux_info = getattr(self._dll, "velkor_linux_info", None)
        if self._last_reason is not None:
            self._last_reason.argtypes = []
            self._last_reason.restype = ctypes.c_char_p
            self._last_errno.argtypes = []
            self._last_errno.restype = ctypes.c_int
        if self._linux_info is not None:
            self._linux_info.argtypes = [ctypes.c_uint, ctypes.POINTER(_LinuxInfo)]
            self._linux_info.restype = ctypes.c_int
        self._companion = None  # the library of velkor_properties.h, loaded when first needed

    def _properties_library(self):
        """The library with the calls of velkor_properties.h: this one natively,
        VelkorProperties.dll beside Velkor.dll on Windows."""
        if self._companion is not None:
            return self._companion
        if hasattr(self._dll, "velkor_property_count"):
            lib = self._dll
        else:
            beside = os.path.join(os.path.dirname(os.path.abspath(self.path)), _COMPANION_NAME)
            if not os.path.isfile(beside):
                raise LibraryNotFoundError(
                    f"velkor: the advanced properties need {_COMPANION_NAME} beside {self.path}, and there is "
                    f"none ({beside}); it comes with Velkor.dll in the release archive")
            lib = ctypes.CDLL(beside)
        text = ctypes.c_char_p
        signatures = {
            "velkor_adapter_count": ([ctypes.POINTER(ctypes.c_uint)], ctypes.c_int),
            "velkor_adapter_get": ([ctypes.c_uint, ctypes.POINTER(_VelkorAdapter)], ctypes.c_int),
            "velkor_property_count": ([text, ctypes.POINTER(ctypes.c_uint)], ctypes.c_int),
            "velkor_property_get": ([text, ctypes.c_uint, ctypes.POINTER(_VelkorProperty)], ctypes.c_int),
            "velkor_property_choice": ([text, ctypes.c_uint, ctypes.c_uint, ctypes.POINTER(_VelkorChoice)],
                                       ctypes.c_int),
            "velkor_property_set": ([text, text, text], ctypes.c_int),
            "velkor_property_set_number": ([text, text, ctypes.c_int64], ctypes.c_int),
            "velkor_property_errno": ([], ctypes.c_int),
            "velkor_property_reason": ([], ctypes.c_char_p),
        }
        for name, (arguments, result) in signatures.items():
            function = getattr(lib, name)
            function.argtypes = arguments
            function.restype = result
        self._companion = lib
        return lib

    def _property_failure(self, lib, status: int, function: str) -> VelkorError:
        return VelkorError(status, function, _utf8(lib.velkor_property_reason() or b""), lib.velkor_property_errno())

    @staticmethod
    def _adapter_id(adapter: Union[Adapter, str], function: str) -> bytes:
        if isinstance(adapter, Adapter):
            return adapter.net_cfg_instance_id.encode("utf-8")
        if isinstance(adapter, str):
            return adapter.encode("utf-8")
        raise TypeError(f"{function}: the adapter must be an Adapter or its NetCfgInstanceId, not "
                        f"{type(adapter).__name__}")

    def _listed(self, lib, adapter: Union[Adapter, str], function: str) -> bytes:
        """The adapter's id, in the library's adapter list made afresh."""
        name = self._adapter_id(adapter, function)
        count = ctypes.c_uint(0)
        status = lib.velkor_adapter_count(ctypes.byref(count))
        if status != NIC_SUCCESS:
            raise self._property_failure(lib, status, "velkor_adapter_count")
        return name

    def properties(self, adapter: Union[Adapter, str]) -> Tuple[Property, ...]:
        """Every advanced property of the adapter, read afresh."""
        with LOCK:
            lib = self._properties_library()
            name = self._listed(lib, adapter, "velkor_property_count")
            count = ctypes.c_uint(0)
            status = lib.velkor_property_count(name, ctypes.byref(count))
            if status != NIC_SUCCESS:
                raise self._property_failure(lib, status, "velkor_property_count")
            found = []
            for i in range(count.value):
                raw = _VelkorProperty()
                raw.size = ctypes.sizeof(raw)
                status = lib.velkor_property_get(name, i, ctypes.byref(raw))
                if status != NIC_SUCCESS:
                    raise self._property_failure(lib, status, "velkor_property_get")
                choices = []
                for c in range(raw.choices):
                    choice = _VelkorChoice()
                    choice.size = ctypes.sizeof(choice)
                    status = lib.velkor_property_choice(name, i, c, ctypes.byref(choice))
                    if status != NIC_SUCCESS:
                        raise self._property_failure(lib, status, "velkor_property_choice")
                    choices.append(Choice(_utf8(choice.value), _utf8(choice.text), choice.selected != 0))
                kind = _KINDS.get(raw.kind, "fixed")
                number = kind == "number"
                found.append(Property(
                    name=_utf8(raw.name), display_name=_utf8(raw.displayName), group=_utf8(raw.group), kind=kind,
                    changeable=raw.changeable != 0, current=_utf8(raw.current),
                    default=_utf8(raw.defaultValue) if raw.hasDefault else None, lasting_key=_utf8(raw.lastingKey),
                    minimum=raw.minimum if number else None, maximum=raw.maximum if number else None,
                    step=raw.step if number else None, base=raw.base if number else None, choices=tuple(choices),
                    several=raw.several != 0, max_length=raw.maxLength if kind == "text" else None,
                    upper_case=raw.upperCase != 0))
            return tuple(found)

    def set_property(self, adapter: Union[Adapter, str], name: str, value: Union[str, int, bool]) -> None:
        """Changes one property by name (Windows: keyword or display name; Linux:
        the table's word or an ethtool alias), checked before anything is
        written: a str as the library takes it ("on", "9000", "Rx Enabled",
        "default"), an int, or True and False for "on" and "off"."""
        if not isinstance(name, str):
            raise TypeError(f"set_property: the name must be a str, not {type(name).__name__}")
        if isinstance(value, bool):
            value = "on" if value else "off"
        elif not isinstance(value, (str, int)):
            raise TypeError(f"set_property: the value must be a str, an int or a bool, not {type(value).__name__}")
        with LOCK:
            lib = self._properties_library()
            listed = self._listed(lib, adapter, "velkor_property_set")
            if isinstance(value, int):
                if not -2 ** 63 <= value < 2 ** 63:
                    # Past what the call takes: as the library words a number past any range.
                    raise VelkorError(NIC_ERR_PARAM, "velkor_property_set_number", f"{value} is out of range",
                                      value=value)
                status = lib.velkor_property_set_number(listed, name.encode("utf-8"), value)
                function = "velkor_property_set_number"
            else:
                status = lib.velkor_property_set(listed, name.encode("utf-8"), value.encode("utf-8"))
                function = "velkor_property_set"
            if status != NIC_SUCCESS:
                raise self._property_failure(lib, status, function)

    def _why(self):
        """The library's reason for the latest failure and its errno, where it tells them."""
        if self._last_reason is None:
            return "", 0
        return _utf8(self._last_reason() or b""), self._last_errno()

    def _failure(self, status: int, name: str, **asked) -> VelkorError:
        return VelkorError(status, name, *self._why(), **asked)

    def _count(self) -> Optional[int]:
        return _COUNTS.get(self._dll._handle)

    def _refused_index(self, index: int, name: str, value: Optional[int] = None) -> VelkorError:
        return VelkorError(NIC_ERR_INDEX, name, index=index, value=value, count=self._count())

    def _call(self, name: str, *arguments, index: Optional[int] = None) -> None:
        """Calls an export; index, when given, is its adapter argument."""
        with LOCK:
            if index is not None and not _fits_index(index):
                raise self._refused_index(index, name)
            status = getattr(self._dll, name)(*arguments)
            if status != NIC_SUCCESS:
                raise self._failure(status, name, index=index,
                                    count=self._count() if status == NIC_ERR_INDEX else None)

    def _set_buffers(self, name: str, title: str, index: int, value: int, field: str) -> None:
        with LOCK:
            if not _fits_index(index):
                raise self._refused_index(index, name, value)
            fits = -2 ** 31 <= value < 2 ** 31
            status = getattr(self._dll, name)(index, value) if fits else None
            if status == NIC_SUCCESS:
                return
            # Before another call can replace it.
            why = self._why() if fits else ("", 0)
            asked = {"index": index, "value": value, "title": title}
            info = NICInfo()
            read = NIC_SUCCESS
            if status in (None, NIC_ERR_PARAM):
                # The snapshot the library checks the value against.
                read = self._dll.GetNICInfo(index, ctypes.byref(info))
            buffers = _buffers(*(getattr(info, field + part) for part in ("", "Min", "Max", "Step")))
            if status is None:
                # A value ctypes cannot pass: what the library would answer, checking
                # the index, then whether the adapter offers the property, then the range.
                status = read if read != NIC_SUCCESS else NIC_ERR_PARAM if buffers.offered else NIC_ERR_UNSUPPORTED
            if status == NIC_ERR_INDEX:
                asked["count"] = self._count()
            elif status == NIC_ERR_PARAM and read == NIC_SUCCESS:
                asked.update(minimum=buffers.minimum, maximum=buffers.maximum, step=buffers.step)
            raise VelkorError(status, name, *why, **asked)

    def _system_name(self, info: NICInfo) -> str:
        """What the system calls the adapter of the record: the name the
        property calls' list gives it, asked for once an enumeration; "" where
        that list is not to be had (no VelkorProperties.dll) or lacks it."""
        names = _NAMES.get(self._dll._handle)
        if names is None:
            names = _NAMES[self._dll._handle] = {}
            try:
                lib = self._properties_library()
            except OSError:
                lib = None
            count = ctypes.c_uint(0)
            if lib is not None and lib.velkor_adapter_count(ctypes.byref(count)) == NIC_SUCCESS:
                for i in range(count.value):
                    raw = _VelkorAdapter()
                    raw.size = ctypes.sizeof(raw)
                    if lib.velkor_adapter_get(i, ctypes.byref(raw)) == NIC_SUCCESS:
                        names[_utf8(raw.id).upper()] = _utf8(raw.name)
        return names.get(_text(info.NetCfgInstanceId).upper(), "")

    def enum_nic(self) -> int:
        """Rebuilds the adapter list; returns its length."""
        count = ctypes.c_int(0)
        with LOCK:
            _NAMES.pop(self._dll._handle, None)
            _COUNTS.pop(self._dll._handle, None)
            self._call("EnumNIC", ctypes.byref(count))
            _COUNTS[self._dll._handle] = count.value
        return count.value

    def nic_info_record(self, index: int) -> NICInfo:
        """The raw record at index of the latest enumeration."""
        info = NICInfo()
        self._call("GetNICInfo", _checked_type(index, "GetNICInfo"), ctypes.byref(info), index=index)
        return info

    def nic_info(self, index: int) -> Adapter:
        """The record at index of the latest enumeration, as plain values."""
        with LOCK:
            info = self.nic_info_record(index)
            return to_adapter(index, info, self, self._system_name(info))

    def adapters(self) -> List[Adapter]:
        """Enumerates afresh and returns every record, all of that one enumeration."""
        with LOCK:
            return [self.nic_info(i) for i in range(self.enum_nic())]

    def enable_jumbo_packet(self, index: int, enable: bool) -> None:
        self._call("EnableJumboPacket", _checked_type(index, "EnableJumboPacket"),
                   _flag(enable, "EnableJumboPacket"), index=index)

    def set_receive_buffers(self, index: int, value: int) -> None:
        self._set_buffers("SetReceiveBuf", "receive buffers", _checked_type(index, "SetReceiveBuf"),
                          _value(value, "SetReceiveBuf"), "ReceiveBuffers")

    def set_transmit_buffers(self, index: int, value: int) -> None:
        self._set_buffers("SetTransmitBuf", "transmit buffers", _checked_type(index, "SetTransmitBuf"),
                          _value(value, "SetTransmitBuf"), "TransmitBuffers")

    def show_property_sheet(self, index: int, parent: Optional[int] = None) -> None:
        """Opens the device property sheet; parent is an HWND, or None for the desktop."""
        self._call("ShowNICPropDialog", _window(parent, "ShowNICPropDialog"),
                   _checked_type(index, "ShowNICPropDialog"), index=index)

    def show_ipv4_dialog(self) -> None:
        self._call("ShowIPv4PropDialog")

    def reset(self, index: int) -> None:
        """Restarts (disables, then enables) the adapter."""
        self._call("ResetNIC", _checked_type(index, "ResetNIC"), index=index)

    def linux_info(self, index: int) -> LinuxInfo:
        """The Linux facts of the adapter at index of the latest enumeration.
        NIC_ERR_UNSUPPORTED where the machine is not the live Linux system."""
        if self._linux_info is None:
            raise VelkorError(NIC_ERR_UNSUPPORTED, "velkor_linux_info")
        info = _LinuxInfo()
        info.size = ctypes.sizeof(info)
        with LOCK:
            if not _fits_index(_checked_type(index, "velkor_linux_info")):
                raise self._refused_index(index, "velkor_linux_info")
            status = self._linux_info(index, ctypes.byref(info))
            if status != NIC_SUCCESS:
                raise self._failure(status, "velkor_linux_info", index=index,
                                    count=self._count() if status == NIC_ERR_INDEX else None)
        return LinuxInfo(
            ifindex=info.ifindex, name=_utf8(info.name), driver=_utf8(info.driver), bus=_utf8(info.bus),
            bus_address=_utf8(info.busAddress), path=_utf8(info.path), vendor_id=info.vendorId,
            device_id=info.deviceId, vendor=_utf8(info.vendor), model=_utf8(info.model),
            permanent_address=_utf8(info.permanentAddress), mtu=info.mtu, min_mtu=info.minMtu, max_mtu=info.maxMtu)


_default: Optional[Velkor] = None


def load(path: Optional[str] = None) -> Velkor:
    """The library the module-level functions use, loaded on first use."""
    global _default
    with LOCK:
        if _default is None or (path is not None and path != _default.path):
            _default = Velkor(path)
        return _default


def adapters() -> List[Adapter]:
    return load().adapters()


def enum_nic() -> int:
    return load().enum_nic()


def nic_info(index: int) -> Adapter:
    return load().nic_info(index)


def enable_jumbo_packet(index: int, enable: bool) -> None:
    load().enable_jumbo_packet(index, enable)


def set_receive_buffers(index: int, value: int) -> None:
    load().set_receive_buffers(index, value)


def set_transmit_buffers(index: int, value: int) -> None:
    load().set_transmit_buffers(index, value)


def show_property_sheet(index: int, parent: Optional[int] = None) -> None:
    load().show_property_sheet(index, parent)


def show_ipv4_dialog() -> None:
    load().show_ipv4_dialog()


def reset(index: int) -> None:
    load().reset(index)


def linux_info(index: int) -> LinuxInfo:
    return load().linux_info(index)


def properties(adapter: Union[Adapter, str]) -> Tuple[Property, ...]:
    return load().properties(adapter)


def set_property(adapter: Union[Adapter, str], name: str, value: Union[str, int, bool]) -> None:
    load().set_property(adapter, name, value)
