import velkor

adapters = velkor.adapters()          # EnumNIC, then GetNICInfo for each
print(f"{len(adapters)} wired adapters")
for a in adapters:
    rx = a.receive_buffers
    print(f"{a.index}: {a.description or '(not in the adapter table)'} {a.mac_address or '-'}",
          f"connected={a.connected} enabled={a.enabled}",
          f"rx={rx.current} ({rx.minimum}..{rx.maximum})" if rx.offered else "rx=-")
try:
    velkor.set_receive_buffers(len(adapters), 512)   # one past the last adapter
except velkor.VelkorError as e:
    print(e.name, "-", e.message)
