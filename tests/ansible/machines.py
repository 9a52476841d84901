"""The fleet's machines: twenty stand-in machine descriptions that differ in
their adapters, drivers, ranges and current values, one of them refusing
every write (the stand-in's denyRegistryWrites fault)."""

import uuid

CLASS = "SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e972-e325-11ce-bfc1-08002be10318}"

# name: description, the keywords its driver uses, the jumbo numbers, the
# receive and transmit ranges (min, max, step).
KINDS = {
    "i210": ("Intel(R) Ethernet Controller I210", ("*JumboPacket", "*ReceiveBuffers", "*TransmitBuffers"),
             (1514, 4088, 9014), (80, 4096, 8)),
    "i219": ("Intel(R) Ethernet Connection (7) I219-LM", ("*JumboPacket", "*ReceiveBuffers", "*TransmitBuffers"),
             (1514, 4088, 9014), (80, 2048, 8)),
    "x710": ("Intel(R) Ethernet Controller X710 for 10GbE SFP+", ("*JumboPacket", "*ReceiveBuffers", "*TransmitBuffers"),
             (1514, 9014), (64, 8192, 32)),
    # An older driver's keywords and ranges, as the demo machine's Marvell has.
    "bcm5720": ("Broadcom NetXtreme Gigabit Ethernet", ("MaxPacketSize", "RxBufferSize", "TxBufferSize"),
                (1514, 9014), (128, 4096, 64)),
}

JUMBO_OFF, JUMBO_ON = 1514, 9014

# What the example inventory's groups ask (ansible/examples/inventory.yml).
REFUSING = "vision07"
TUNED = "vision12"


def fleet():
    """host name -> (group, [(kind, rx, tx, jumbo)], refuses writes)."""
    hosts = {}
    for n in range(1, 13):
        name = f"vision{n:02d}"
        kinds = ["i210", "i210"] + (["i219"] if n % 2 else [])
        if name == TUNED:
            adapters = [(k, 2048, 1024, JUMBO_ON) for k in kinds]
        else:
            # Some already at the group's values in one property or another.
            adapters = [(k, (256, 512, 2048)[(n + i) % 3], (512, 1024)[(n + i) % 2], (JUMBO_OFF, JUMBO_ON)[(n * i) % 2])
                        for i, k in enumerate(kinds)]
        hosts[name] = ("vision", adapters, name == REFUSING)
    for n in range(1, 9):
        name = f"rack{n:02d}"
        kinds = ["x710"] * 4 if n <= 4 else ["bcm5720"] * 2
        adapters = [(k, (512, 1024, 4096)[(n + i) % 3], (256, 4096)[(n * i) % 2], (JUMBO_OFF, JUMBO_ON)[(n + i) % 2])
                    for i, k in enumerate(kinds)]
        hosts[name] = ("rack", adapters, False)
    return hosts


def description(host, adapters, refuses):
    """The machine description of one host."""
    devices, registry, table = [], {CLASS: {"": "Network adapters", "Class": "Net"}}, []
    seed = sum(ord(c) * 31 ** i for i, c in enumerate(host)) % 256
    for i, (kind, rx, tx, jumbo) in enumerate(adapters):
        text, (jumbo_key, rx_key, tx_key), jumbo_values, (low, high, step) = KINDS[kind]
        key = f"{CLASS}\\{i + 1:04d}"
        guid = "{" + str(uuid.uuid5(uuid.NAMESPACE_DNS, f"{host}.{i}")).upper() + "}"
        devices.append({"enumerator": "PCI", "driverKey": key[len(CLASS) - 38:]})
        registry[key] = {
            "DriverDesc": text,
            "DeviceInstanceID": f"PCI\\VEN_8086&DEV_15{seed:02X}&SUBSYS_0000{i:04X}&REV_03\\4&{seed:08X}&0&{i:02X}",
            "NetCfgInstanceId": guid,
            "*IfType": "6",
            jumbo_key: str(jumbo),
            rx_key: str(rx),
            tx_key: str(tx),
        }
        registry[key + "\\Ndi\\Interfaces"] = {"UpperRange": "ndis5", "LowerRange": "ethernet"}
        registry[f"{key}\\Ndi\\Params\\{jumbo_key}\\Enum"] = {str(v): f"{v} Bytes" for v in jumbo_values}
        for name in (rx_key, tx_key):
            registry[f"{key}\\Ndi\\Params\\{name}"] = {"type": "int", "min": str(low), "max": str(high), "step": str(step)}
        table.append({"adapterName": guid, "description": text, "mac": f"02-{seed:02X}-00-00-00-{i + 1:02X}",
                      "operStatus": "up", "receiveLinkSpeed": 10_000_000_000 if kind == "x710" else 1_000_000_000})
    machine = {"version": 1, "devices": devices, "registry": registry, "adapters": table}
    if refuses:
        machine["faults"] = {"denyRegistryWrites": True}
    return machine
