"""The live machine through two hosts, with no machine description: the
Python binding and velkorctl list the same adapters with the same values (and
the binding's Linux facts name the same interfaces), and the description
velkorctl dump-machine writes replays the same list.

    build/hosts/testing/velkor_test_network read-only python3 tests/live/hosts_live_check.py build/hosts

Read-only, and run without CAP_NET_ADMIN (the launcher gives it up). A machine with no wired PCI or USB adapter passes with nothing to
compare.
"""
import json
import os
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]


def main():
    build = Path(sys.argv[1]).resolve()
    env = {k: v for k, v in os.environ.items() if k != "VELKOR_MACHINE"}
    env["VELKOR_LIBRARY"] = str(build / "libVelkor.so")
    listed = json.loads(subprocess.run([str(build / "tools/velkorctl/velkorctl"), "list", "--json"], env=env,
                                       check=True, capture_output=True, text=True).stdout)["adapters"]
    script = (
        "import json, velkor\n"
        "print(json.dumps([[a.net_cfg_instance_id, a.mac_address, a.jumbo_packet.current,"
        " a.receive_buffers.current, a.transmit_buffers.current, velkor.linux_info(a.index).name, a.name, a.mac]"
        " for a in velkor.adapters()]))\n")
    seen = json.loads(subprocess.run([sys.executable, "-c", script], env=env, cwd=ROOT / "bindings/python",
                                     check=True, capture_output=True, text=True).stdout)
    # The interface name three times over: the record's, the Linux facts',
    # the system's name of the adapter; and the MAC as ip writes it.
    expected = [[a["netCfgInstanceId"], a["macAddress"], a["jumboPacket"]["current"],
                 a["receiveBuffers"]["current"], a["transmitBuffers"]["current"], a["netCfgInstanceId"], a["name"],
                 a["mac"]]
                for a in listed]
    if seen != expected:
        print(f"the Python binding saw {seen}\nvelkorctl listed {expected}", file=sys.stderr)
        return 1
    with tempfile.TemporaryDirectory() as folder:
        description = Path(folder) / "machine.json"
        description.write_text(subprocess.run([str(build / "tools/velkorctl/velkorctl"), "dump-machine"], env=env,
                                              check=True, capture_output=True, text=True).stdout)
        replayed = json.loads(subprocess.run([str(build / "tools/velkorctl/velkorctl"), "list", "--json",
                                              "--machine", str(description)], env=env, check=True,
                                             capture_output=True, text=True).stdout)["adapters"]
    # The live machine adds its Linux facts to each adapter; a description
    # replays the record, which is what must match.
    recorded = [{key: adapter[key] for key in replay} for adapter, replay in zip(listed, replayed)]
    if len(replayed) != len(listed) or replayed != recorded:
        print(f"the dumped description replays {replayed}\nthe live machine lists {listed}", file=sys.stderr)
        return 1
    for name, mac, jumbo, rx, tx, *_ in seen:
        print(f"  {name}: {mac}, jumbo {jumbo}, rx {rx}, tx {tx}")
    if not seen:
        print("  this machine has no wired PCI or USB adapter")
    return 0


if __name__ == "__main__":
    sys.exit(main())
