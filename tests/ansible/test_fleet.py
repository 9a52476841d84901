"""One playbook (ansible/examples/tune.yml, the README's) over twenty SSH hosts
with -f 20, each host its own sshd and its own machine, one of them refusing
every write: a dry run with diffs on a fresh fleet, a run and a second run,
the facts of all twenty, and --limit. What a host holds afterwards is read
from its machine file with velkorctl here, not taken from Ansible's word.

Skipped with a message where ssh, sshd or Ansible is missing.
"""

import json
import re

import pytest

import fleet
import machines

TUNE = fleet.EXAMPLES / "tune.yml"
INFO = fleet.HERE / "info.yml"
REFUSING = f"{machines.REFUSING}.lab.example"
TUNED = f"{machines.TUNED}.lab.example"


def targets(hosts, name):
    values = hosts.group_vars[hosts.hosts[name]["group"]]
    return {"rx": values["rx_buffers"], "tx": values["tx_buffers"], "jumbo": machines.JUMBO_ON}


def expected_changes(hosts, name):
    """{(adapter index, property): (before, after)} the playbook should make."""
    _, adapters, _ = hosts.plan[name]
    want = targets(hosts, name)
    changes = {}
    for index, (_, rx, tx, jumbo) in enumerate(adapters):
        for prop, now in (("rx", rx), ("tx", tx), ("jumbo", jumbo)):
            if now != want[prop]:
                changes[(index, prop)] = (str(now), str(want[prop]))
    return changes


def diffed_changes(result):
    """The same, read from the module's diff."""
    changes = {}
    for diff in result.get("diff") or []:
        index = int(re.match(r"adapter (\d+)", diff["before_header"]).group(1))
        before = dict(line.split(": ", 1) for line in diff["before"].splitlines())
        after = dict(line.split(": ", 1) for line in diff["after"].splitlines())
        for prop in before:
            if before[prop] != after[prop]:
                changes[(index, prop)] = (before[prop], after[prop])
    return changes


def files(hosts):
    """Each machine file's bytes, inode and modification time."""
    out = {}
    for name, host in hosts.hosts.items():
        stat = host["machine"].stat()
        out[name] = (host["machine"].read_bytes(), stat.st_ino, stat.st_mtime_ns)
    return out


def only(results, name):
    [entry] = results[name]
    return entry


def test_check_and_diff_on_a_fresh_fleet_write_nothing_and_show_every_change(hosts):
    hosts.reset()
    before = files(hosts)
    run, results = hosts.playbook(TUNE, "--check", "--diff")
    assert run.returncode == 0, run.stdout + run.stderr
    assert files(hosts) == before, "a dry run wrote a machine file"
    counts = fleet.recap(run.stdout)
    assert sorted(counts) == sorted(hosts.hosts)
    shown = 0
    for name in hosts.hosts:
        entry = only(results, name)
        assert entry["result"]["dry_run"] is True
        assert "--dry-run" in entry["result"]["cmd"]
        want = expected_changes(hosts, name)
        assert diffed_changes(entry["result"]) == want, name
        assert counts[name]["changed"] == (1 if want else 0), name
        assert counts[name]["failed"] == 0, name
        shown += len({index for index, _ in want})
    # The stand-in's dry run checks ranges, not the registry's permissions:
    # the refusing host answers as the others until it writes.
    assert expected_changes(hosts, REFUSING) and not expected_changes(hosts, TUNED)
    # Every adapter's diff reaches the screen, headed by the adapter.
    assert run.stdout.count("--- before: adapter ") == shown


def test_a_run_changes_every_host_but_the_refusing_one_and_a_second_changes_nothing(hosts):
    hosts.reset()
    fresh = files(hosts)
    run, results = hosts.playbook(TUNE)
    assert run.returncode == 2, run.stdout + run.stderr  # some host failed
    counts = fleet.recap(run.stdout)
    assert sorted(counts) == sorted(hosts.hosts)
    for name in hosts.hosts:
        want = expected_changes(hosts, name)
        if name == REFUSING:
            assert counts[name]["failed"] == 1 and counts[name]["changed"] == 0
            continue
        assert counts[name]["failed"] == 0, name
        assert counts[name]["changed"] == (1 if want else 0), name
        values = targets(hosts, name)
        for adapter in hosts.list(name):
            assert (adapter["receiveBuffers"]["current"], adapter["transmitBuffers"]["current"],
                    adapter["jumboPacket"]["current"]) == (values["rx"], values["tx"], values["jumbo"]), name

    # The refusal: velkorctl's status, its message and the system's reason
    # (none on a machine description), and nothing written.
    refused = only(results, REFUSING)
    assert refused["outcome"] == "failed"
    status = refused["result"]["status"]
    assert status["name"] in ("NIC_ERR_SET_JUMBO", "NIC_ERR_SET_RXBUF", "NIC_ERR_SET_TXBUF")
    assert status["status"] in (-3, -4, -5) and status["message"] and "reason" in status
    assert refused["result"]["rc"] == 6
    assert status["name"] in refused["result"]["msg"] and status["message"] in refused["result"]["msg"]
    assert "adapter 0" in refused["result"]["msg"]
    assert files(hosts)[REFUSING] == fresh[REFUSING]

    after_first = files(hosts)
    again, results = hosts.playbook(TUNE)
    assert again.returncode == 2
    counts = fleet.recap(again.stdout)
    assert all(count["changed"] == 0 for count in counts.values()), counts
    assert [name for name, count in counts.items() if count["failed"]] == [REFUSING]
    # Nothing written: the same files, not rewritten with the same bytes.
    assert files(hosts) == after_first
    for name in hosts.hosts:
        if name != REFUSING:
            entry = only(results, name)["result"]
            assert not any(p["changed"] for a in entry["adapters"] for p in a["properties"]), name


def test_adapter_info_gathers_all_twenty(hosts):
    hosts.reset()
    run, results = hosts.playbook(INFO)
    assert run.returncode == 0, run.stdout + run.stderr
    assert sorted(results) == sorted(hosts.hosts)
    for name in hosts.hosts:
        every, i210 = results[name]
        assert every["result"]["ansible_facts"]["velkor_adapters"] == hosts.list(name) == every["result"]["adapters"]
        assert every["result"]["changed"] is False
        if hosts.hosts[name]["group"] == "vision":
            assert [a["description"] for a in i210["result"]["adapters"]] == ["Intel(R) Ethernet Controller I210"] * 2
        else:
            assert i210["outcome"] == "skipped"


@pytest.mark.parametrize("limit", ["rack:vision01.lab.example", "vision0[2-4]*"])
def test_limit_runs_on_the_hosts_it_names_only(hosts, limit):
    hosts.reset()
    fresh = files(hosts)
    run, results = hosts.playbook(TUNE, "--limit", limit)
    assert run.returncode == 0, run.stdout + run.stderr
    if limit.startswith("rack"):
        chosen = {name for name in hosts.hosts if name.startswith("rack")} | {"vision01.lab.example"}
    else:
        chosen = {f"vision0{n}.lab.example" for n in (2, 3, 4)}
    assert set(fleet.recap(run.stdout)) == chosen == set(results)
    now = files(hosts)
    for name in hosts.hosts:
        assert (now[name] != fresh[name]) == (name in chosen), name


def test_restart_restarts_what_changed_and_nothing_else(hosts):
    """restart: the adapters that changed are restarted, so that a driver
    reads the values; a second time nothing changed and nothing restarts."""
    hosts.reset()
    name = "rack05.lab.example"
    first, results = hosts.adhoc(name, "velkor.nic.adapter", "all=true rx=4096 restart=true")
    assert first.returncode == 0, first.stdout + first.stderr
    adapters = only(results, name)["result"]["adapters"]
    changed = [a["index"] for a in adapters if any(p["changed"] for p in a["properties"])]
    assert changed == [1], "rack05's adapter 0 holds 4096, adapter 1 512"
    assert [a["index"] for a in adapters if a["restart"]] == changed
    assert all(a["restart"]["name"] == "NIC_SUCCESS" for a in adapters if a["restart"])
    assert "--restart" in only(results, name)["result"]["cmd"]
    again, results = hosts.adhoc(name, "velkor.nic.adapter", "all=true rx=4096 restart=true")
    assert again.returncode == 0
    entry = only(results, name)["result"]
    assert entry["changed"] is False and not any(a["restart"] for a in entry["adapters"])

    # A restart that fails: the host fails, saying so, and still reports the
    # value it changed before.
    machine = json.loads(hosts.hosts[name]["machine"].read_text())
    machine["faults"] = {"failCallClassInstallerCall": 1}
    hosts.hosts[name]["machine"].write_text(json.dumps(machine))
    failed, results = hosts.adhoc(name, "velkor.nic.adapter", "adapter=1 rx=2048 restart=true")
    assert failed.returncode != 0
    entry = only(results, name)
    assert entry["outcome"] == "failed" and entry["result"]["changed"] is True
    assert entry["result"]["msg"].startswith("cannot restart adapter 1 (Broadcom NetXtreme Gigabit Ethernet): ")
    assert "[NIC_ERR_RESTART, -10]" in entry["result"]["msg"] and entry["result"]["rc"] == 7
    assert hosts.list(name)[1]["receiveBuffers"]["current"] == 2048

    # The restart of adapter 0 fails, then the write to adapter 1: the
    # document's status is the write's, the message the restart's own.
    machine["faults"] = {"failCallClassInstallerCall": 1, "failSetValueCall": 2}
    hosts.hosts[name]["machine"].write_text(json.dumps(machine))
    failed, results = hosts.adhoc(name, "velkor.nic.adapter", "all=true rx=1024 restart=true")
    result = only(results, name)["result"]
    assert result["status"]["name"] == "NIC_ERR_SET_RXBUF"
    assert result["msg"].startswith("cannot restart adapter 0 (Broadcom NetXtreme Gigabit Ethernet): ")
    assert "[NIC_ERR_RESTART, -10]" in result["msg"], result["msg"]


@pytest.mark.parametrize("args", ["all=true restart=true", "all=true rx=2048 restart=true"])
def test_check_mode_restarts_nothing(hosts, args):
    hosts.reset()
    name = "rack06.lab.example"
    before = files(hosts)
    run, results = hosts.adhoc(name, "velkor.nic.adapter", args, "--check")
    assert run.returncode == 0, run.stdout + run.stderr
    result = only(results, name)["result"]
    assert result["changed"] is True and result["dry_run"] is True
    assert "--dry-run" in result["cmd"]
    assert files(hosts) == before, "a restart in check mode wrote the machine file"


def test_options_velkorctl_cannot_answer_fail_with_its_message(hosts):
    """A selection that matches nothing, or an option a machine description
    cannot answer: velkorctl's own message, before anything is selected."""
    hosts.reset()
    before = files(hosts)
    for args, rc, words in (("adapter=*Realtek* rx=512", 3, "no adapter"),
                            ("driver=igb rx=512", 2, "--driver"),
                            ("adapter=0 jumbo=true mtu=9000", None, "mutually exclusive")):
        run, results = hosts.adhoc("vision01.lab.example", "velkor.nic.adapter", args)
        assert run.returncode != 0
        entry = only(results, "vision01.lab.example")
        assert entry["outcome"] == "failed"
        assert words in entry["result"]["msg"], (args, entry["result"]["msg"])
        if rc is not None:
            assert entry["result"]["rc"] == rc, args
    assert files(hosts) == before


def test_the_windows_tasks_of_the_collections_readme_with_command_on_linux(hosts, tmp_path):
    """The README's tasks for Windows targets, with ansible.builtin.command in
    place of ansible.windows.win_command and this velkorctl in place of
    velkorctl.exe: what they read from velkorctl's JSON (from_json, changed
    from the document, velkorctl's dry run in check mode) is tested; the
    Windows module and program are not."""
    readme = (fleet.COLLECTION / "README.md").read_text()
    section = readme.split("\n## Windows targets\n", 1)[1].split("\n## ", 1)[0]
    play = re.search(r"```yaml\n(.*?)```", section, re.S).group(1)
    assert "ansible.windows.win_command" in play and "hosts: windows" in play
    name = "rack06.lab.example"
    playbook = tmp_path / "windows.yml"
    playbook.write_text(play.replace("ansible.windows.win_command", "ansible.builtin.command")
                        .replace("hosts: windows", f"hosts: {name}"))
    hosts.reset()
    fresh = files(hosts)[name]
    args = ("-e", f"velkorctl={hosts.velkorctl}")
    for mode, changed in ((["--check"], True), ([], True), ([], False)):
        run, results = hosts.playbook(playbook, *mode, *args)
        assert run.returncode == 0, run.stdout + run.stderr
        listed, facts, tuned = results[name]
        assert facts["result"]["ansible_facts"]["velkor_adapters"] == json.loads(listed["result"]["stdout"])["adapters"]
        assert tuned["result"]["changed"] is changed, mode
        assert (files(hosts)[name] == fresh) == (mode == ["--check"]), mode
    [adapter, _] = hosts.list(name)
    assert (adapter["jumboPacket"]["current"], adapter["receiveBuffers"]["current"]) == (machines.JUMBO_ON, 1024)
