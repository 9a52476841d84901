#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright (c) 2026 the Velkor authors
# MIT License (see LICENSE)

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
module: adapter
short_description: Set the MTU, jumbo frames, ring sizes and any other property of wired network adapters
description:
  - Sets the receive and transmit buffers (ring sizes), jumbo packets, on Linux the MTU, and any other advanced
    property by its name (I(properties)) of the wired PCI and USB network adapters of a target, through
    C(velkorctl -j set) on the target.
  - Every change of every selected adapter is checked before the first is made; a value already in place is not
    written and reports C(changed=false), so that a second run with the same options changes nothing.
  - A refused change fails the host with velkorctl's status, its message and, on Linux, the kernel's reason; the
    changes made before it are reported in I(adapters).
  - The machine is the target's own, or the one its environment names in C(VELKOR_MACHINE) (a machine description
    file, or C(demo)), which a task's C(environment) can set, as for velkorctl.
  - Linux targets only; for Windows targets see the collection's README.
version_added: 1.0.0
author:
  - Velkor developers (!UNKNOWN)
requirements:
  - velkorctl on the target (the Debian package C(velkorctl))
options:
  adapter:
    description:
      - The adapter or adapters, as velkorctl takes them - an index as C(velkorctl list) shows it, a name (on Linux
        the interface name, on Windows the connection name) or a glob of names (C(enp*)), a MAC address, or a whole
        description. A pattern is tried on names alone; I(description) takes a pattern of descriptions.
      - A pattern selects every adapter it matches; a bare name that matches two adapters is refused.
    type: str
  all:
    description:
      - Every wired adapter of the target.
      - At least one of I(adapter), I(description), I(driver), I(bus), I(vendor) and I(all) is required; all of
        those given must match.
    type: bool
    default: false
  rx:
    description:
      - Receive buffers (the receive ring's size), within the range the adapter's driver allows.
    type: int
  tx:
    description:
      - Transmit buffers (the transmit ring's size), within the range the adapter's driver allows.
    type: int
  mtu:
    description:
      - The MTU, checked against the kernel's minimum and maximum. Live Linux machines only; not with I(jumbo).
    type: int
  jumbo:
    description:
      - Jumbo packets on or off (on Linux an MTU of 9000, or the adapter's maximum when smaller, or 1500).
    type: bool
  properties:
    description:
      - Any other property, by its name as C(velkorctl show) lists it, and its value. On Linux a setting
        (C(rx-channels), C(combined-channels), C(rx-usecs), C(flow-control-rx), C(wol), C(speed), ...) or a feature
        by the kernel's name or ethtool's alias (C(rx-gro), C(gro), C(tso)); on Windows the driver's keyword
        (C(*FlowControl)) or its display name (C(Flow Control)).
      - A value is a number, a text, a choice's value or its text, C(true) or C(false) for on and off, or
        C(default) for the driver's default where the system keeps one. Each is checked as velkorctl checks it,
        with the others, before the first is made.
    type: dict
  persist:
    description:
      - Also make the values last past a reboot, in velkorctl's systemd C(.link) file for each adapter
        (C(velkorctl set --persist)). Without a property it makes the adapter's values as they are now last
        (C(velkorctl persist)). Live Linux machines only.
      - A second run with the same values writes nothing.
    type: bool
    default: false
  restart:
    description:
      - Restart each adapter that changed, so that a Windows driver or the stand-in machine uses the new values
        (C(velkorctl set --restart)). Without a property, restart every selected adapter (C(velkorctl reset)), which
        always reports a change.
      - Linux applies the values at once and needs no restart.
    type: bool
    default: false
notes:
  - Check mode runs C(velkorctl set --dry-run) - the same checks, and on Linux whether this user may change each
    adapter (root or C(CAP_NET_ADMIN)), writing nothing.
  - Diff mode shows, per adapter, each property before and after (in check mode, after as it would be), and for
    I(persist) the keys of the C(.link) file.
  - I(driver), I(bus), I(vendor), I(mtu) and I(persist) need the live Linux machine; on a machine description
    velkorctl refuses them.
extends_documentation_fragment:
  - velkor.nic.selection
seealso:
  - module: velkor.nic.adapter_info
attributes:
  check_mode:
    description: Runs velkorctl's dry run, which writes nothing, and returns what would change.
    support: full
  diff_mode:
    description: Returns each adapter's properties, and the .link file's keys, before and after.
    support: full
'''

EXAMPLES = r'''
- name: Jumbo frames and 1024 receive buffers on every wired adapter
  velkor.nic.adapter:
    all: true
    jumbo: true
    rx: 1024

- name: MTU 9000 on every adapter of the e1000e driver, from every boot on
  velkor.nic.adapter:
    driver: e1000e
    mtu: 9000
    persist: true

- name: Deeper rings on the camera ports, by interface name pattern
  velkor.nic.adapter:
    adapter: 'enp*'
    rx: 4096
    tx: 4096

- name: Generic receive offload on and four combined channels on the camera ports, from every boot on
  velkor.nic.adapter:
    adapter: 'enp*'
    properties:
      gro: true
      combined-channels: 4
    persist: true

- name: The same on a machine description, as a test or a demonstration would
  velkor.nic.adapter:
    description: '*I219*'
    rx: 512
  environment:
    VELKOR_MACHINE: /srv/velkor/lab-pc.json
'''

RETURN = r'''
changed:
  description: Any adapter changed (in check mode, would change), or its C(.link) file did.
  returned: always
  type: bool
status:
  description:
    - velkorctl's status of the command - the first failure, else success.
  returned: when velkorctl selected adapters
  type: dict
  contains:
    status:
      description: 0 for success, else the negative status code of C(velkor.h).
      type: int
      sample: -4
    name:
      description: The status's name.
      type: str
      sample: NIC_ERR_SET_RXBUF
    message:
      description: What it means, in the words of the machine in use.
      type: str
      sample: writing the receive-buffers setting to the adapter's driver key failed
    reason:
      description: The system's reason on Linux, such as C(needs root or CAP_NET_ADMIN); empty when there is none.
      type: str
      sample: needs root or CAP_NET_ADMIN
    errno:
      description: The errno behind it; 0 when the failure was not the system's.
      type: int
      sample: 1
adapters:
  description:
    - velkorctl's entry for each selected adapter - C(index), C(name), C(description), C(changed), C(status),
      C(properties) (per property C(property), C(asked), C(before), C(after), C(changed), C(status)), C(restart) and,
      with I(persist), C(lasting) (the C(.link) file's C(file), C(keys) with C(before), C(after) and C(changed) each,
      C(written)).
    - Without a property and with I(persist), velkorctl's C(persist) entries.
    - The fields are those of the JSON schema installed as C(/usr/share/doc/velkor/velkorctl.schema.json).
  returned: when velkorctl selected adapters
  type: list
  elements: dict
  sample:
    - index: 0
      name: enp3s0
      description: Ethernet Connection (7) I219-LM
      changed: true
      properties:
        - property: mtu
          asked: '9000'
          before: 1500
          after: 9000
          changed: true
dry_run:
  description: Nothing was written (check mode).
  returned: always
  type: bool
rc:
  description: velkorctl's exit status.
  returned: when velkorctl ran
  type: int
stderr:
  description: What velkorctl wrote to standard error - its message of a failure, notes.
  returned: when velkorctl ran
  type: str
cmd:
  description: The velkorctl command run, as an argument list.
  returned: when velkorctl ran
  type: list
  elements: str
'''

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.velkor.nic.plugins.module_utils.velkorctl import (
    SELECTION_SPEC, fail_without_document, first_line, run, selection)

PROPERTIES = ('rx', 'tx', 'mtu', 'jumbo')
SUCCESS = 0


def word(value):
    """A value as velkorctl takes it: on and off for a switch."""
    if isinstance(value, bool):
        return 'on' if value else 'off'
    return str(value)


def asked(params):
    """velkorctl's PROPERTY VALUE pairs, in its order: the record's, then
    the other properties in the order given."""
    args = []
    for name in PROPERTIES:
        value = params.get(name)
        if value is not None:
            args += [name, word(value)]
    for name, value in (params.get('properties') or {}).items():
        args += [str(name), word(value)]
    return args


def adapter_title(entry):
    """adapter 0 enp3s0 (Intel ...): the index, a name where it is not a
    Windows GUID, the description."""
    words = ['adapter %s' % entry.get('index')]
    name = entry.get('name') or ''
    if name and not name.startswith('{'):
        words.append(name)
    if entry.get('description'):
        words.append('(%s)' % entry['description'])
    return ' '.join(words)


def shown(value):
    return 'none' if value is None else str(value)


def property_diffs(entry):
    properties = entry.get('properties') or []
    if not any(p.get('changed') for p in properties):
        return []
    before = ''.join('%s: %s\n' % (p['property'], shown(p.get('before'))) for p in properties)
    after = ''.join('%s: %s\n' % (p['property'], shown(p.get('after'))) for p in properties)
    title = adapter_title(entry)
    return [dict(before_header=title, after_header=title, before=before, after=after)]


def link_diffs(plan, title):
    """A .link file's keys before and after."""
    if not plan or not plan.get('changed'):
        return []
    keys = plan.get('keys') or {}
    before = ''.join('%s=%s\n' % (k, v['before']) for k, v in sorted(keys.items()) if v.get('before') is not None)
    after = ''.join('%s=%s\n' % (k, v['after']) for k, v in sorted(keys.items()) if v.get('after') is not None)
    header = '%s: %s' % (title, plan.get('file'))
    return [dict(before_header=header, after_header=header, before=before, after=after)]


def refusal(document):
    """The message for the first failure: which adapter, which property,
    velkorctl's status, its message and the system's reason."""
    status = document.get('status') or {}
    action = 'change'
    for entry in document.get('adapters') or []:
        failed = [prop for prop in entry.get('properties') or []
                  if (prop.get('status') or {}).get('status', SUCCESS) != SUCCESS]
        restart = entry.get('restart') or {}
        if failed:
            action = 'set %s %s of %s' % (failed[0]['property'], failed[0]['asked'], adapter_title(entry))
            break
        if restart.get('status', SUCCESS) != SUCCESS:
            action, status = 'restart %s' % adapter_title(entry), restart
            break
        if (entry.get('status') or {}).get('status', SUCCESS) != SUCCESS:
            action = 'change %s' % adapter_title(entry)
            break
    message = 'cannot %s: %s [%s, %s]' % (action, status.get('message', ''), status.get('name'), status.get('status'))
    if status.get('reason'):
        message += "; the system's reason: %s" % status['reason']
    return message


ARGUMENT_SPEC = dict(
    SELECTION_SPEC,
    rx=dict(type='int'),
    tx=dict(type='int'),
    mtu=dict(type='int'),
    jumbo=dict(type='bool'),
    properties=dict(type='dict'),
    persist=dict(type='bool', default=False),
    restart=dict(type='bool', default=False),
)


def main():
    module = AnsibleModule(argument_spec=ARGUMENT_SPEC, supports_check_mode=True,
                           mutually_exclusive=[('jumbo', 'mtu')])
    params = module.params
    dry_run = module.check_mode

    chosen = selection(params)
    if not chosen:
        module.fail_json(msg='select the adapters: one of adapter, description, driver, bus, vendor or all is required')
    pairs = asked(params)
    if not pairs and not params['persist'] and not params['restart']:
        module.fail_json(msg='nothing to do: give one of rx, tx, mtu, jumbo, properties, persist or restart')

    dry = ['--dry-run'] if dry_run else []
    diffs, entries, changed = [], [], False
    stderr, commands, rc, status = '', [], 0, None

    def one(args):
        """Runs one velkorctl command; fails the host on a refusal."""
        code, document, err, argv = run(module, args)
        commands.append(argv)
        if document is None:
            if code != 0:
                fail_without_document(module, code, err, argv)
            module.fail_json(msg='velkorctl printed no result', rc=code, stderr=err, cmd=argv)
        return code, document, err

    if pairs:
        args = ['set'] + chosen + pairs + (['--persist'] if params['persist'] else []) + \
            (['--restart'] if params['restart'] else []) + dry
        rc, document, stderr = one(args)
        entries = document.get('adapters') or []
        status = document.get('status')
        for entry in entries:
            lasting = entry.get('lasting')
            changed = changed or bool(entry.get('changed')) or bool(lasting and lasting.get('changed'))
            diffs += property_diffs(entry)
            diffs += link_diffs(lasting, adapter_title(entry))
        failed = rc != 0
    else:
        failed = False
        if params['persist']:
            rc, document, stderr = one(['persist'] + chosen + dry)
            entries = document.get('adapters') or []
            status = document.get('status')
            for plan in entries:
                changed = changed or bool(plan.get('changed'))
                diffs += link_diffs(plan, adapter_title(plan))
            failed = rc != 0
        if params['restart'] and not failed:
            rc, document, err = one(['reset'] + chosen + dry)
            stderr += err
            entries = entries + (document.get('adapters') or [])
            status = document.get('status')
            changed = True
            failed = rc != 0

    result = dict(changed=changed, adapters=entries, status=status, dry_run=dry_run, rc=rc, stderr=stderr,
                  cmd=commands[-1] if commands else [])
    if module._diff:
        result['diff'] = diffs
    if failed:
        module.fail_json(msg=refusal(document) if document.get('status') else first_line(stderr), **result)
    if stderr.strip():
        module.warn(stderr.strip())
    module.exit_json(**result)


if __name__ == '__main__':
    main()
