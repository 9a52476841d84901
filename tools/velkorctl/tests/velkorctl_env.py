"""The environment velkorctl's tests run it in."""
import os


def environment(machine="demo", extra=None, drop=()):
    """This process's environment without VELKOR_MACHINE and the names in
    drop; VELKOR_MACHINE=machine unless machine is None (without a machine
    velkorctl would run on this computer's own adapters); then extra."""
    env = {k: v for k, v in os.environ.items() if k != "VELKOR_MACHINE" and k not in drop}
    if machine is not None:
        env["VELKOR_MACHINE"] = machine
    env.update(extra or {})
    return env
