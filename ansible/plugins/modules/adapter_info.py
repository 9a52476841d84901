#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright (c) 2026 the Velkor authors
# MIT License (see LICENSE)

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
module: adapter_info
short_description: The wired network adapters of a target, as facts
description:
  - Lists the wired PCI and USB network adapters of a target with C(velkorctl -j list), each as velkorctl's JSON
    record - identifiers, MAC address, link speed and state, the current and allowed jumbo-packet, receive-buffers and
    transmit-buffers values, and on Linux the driver, the bus address, the vendor and the MTU with the kernel's bounds;
    with I(properties), every advanced property of each (C(velkorctl -j show)).
  - The same selecting options as M(velkor.nic.adapter); without any, every adapter.
  - The machine is the target's own, or the one its environment names in C(VELKOR_MACHINE).
  - Changes nothing; Linux targets only (for Windows targets see the collection's README).
version_added: 1.0.0
author:
  - Velkor developers (!UNKNOWN)
requirements:
  - velkorctl on the target (the Debian package C(velkorctl))
options:
  adapter:
    description:
      - An index, a name (on Linux the interface name, on Windows the connection name) or a glob of names, a MAC
        address, or a whole description; I(description) takes a pattern of descriptions.
    type: str
  all:
    description:
      - Every adapter; the same as giving no selection.
    type: bool
    default: false
  properties:
    description:
      - Also every advanced property of each adapter, as C(velkorctl -j show) gives them - its name, kind, current
        value, what it takes, whether it can be changed and, on Linux, the C(.link) key that makes it last - in each
        adapter's C(properties).
    type: bool
    default: false
notes:
  - A selection that matches nothing fails the host, as velkorctl does (exit status 3).
extends_documentation_fragment:
  - velkor.nic.selection
seealso:
  - module: velkor.nic.adapter
attributes:
  check_mode:
    description: Can run in check mode; it changes nothing in any mode.
    support: full
  diff_mode:
    description: Has nothing to show in diff mode.
    support: none
'''

EXAMPLES = r'''
- name: Every wired adapter, into the facts
  velkor.nic.adapter_info:

- name: The adapters whose jumbo frames are not on yet, from the facts above
  ansible.builtin.debug:
    msg: "{{ velkor_adapters | rejectattr('jumboPacket.on') | map(attribute='description') | list }}"

- name: Every property of the camera ports, and which of them can be changed
  velkor.nic.adapter_info:
    adapter: 'enp*'
    properties: true
  register: cameras

- name: The adapters of one driver
  velkor.nic.adapter_info:
    driver: igb
  register: igb
'''

RETURN = r'''
adapters:
  description:
    - velkorctl's record of each selected adapter, in its order (see the JSON schema installed as
      C(/usr/share/doc/velkor/velkorctl.schema.json)).
  returned: always
  type: list
  elements: dict
  sample:
    - index: 0
      description: Intel(R) Ethernet Connection (7) I219-LM
      mac: 8c:ec:4b:5a:2e:91
      linkSpeedMbps: 1000
      connected: true
      enabled: true
      netCfgInstanceId: enp3s0
      jumboPacket: {offered: true, current: 1514, 'on': false, onValue: 9014, offValue: 1514}
      receiveBuffers: {offered: true, current: 256, min: 80, max: 2048, step: 8}
      transmitBuffers: {offered: true, current: 512, min: 80, max: 2048, step: 8}
      mtu: 1500
ansible_facts:
  description: The same list as the fact C(velkor_adapters).
  returned: always
  type: dict
  contains:
    velkor_adapters:
      description: The adapters, as in I(adapters).
      type: list
      elements: dict
'''

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.velkor.nic.plugins.module_utils.velkorctl import (
    SELECTION_SPEC, fail_without_document, run, selection)


ARGUMENT_SPEC = dict(SELECTION_SPEC, properties=dict(type='bool', default=False))


def main():
    module = AnsibleModule(argument_spec=ARGUMENT_SPEC, supports_check_mode=True)
    chosen = selection(module.params)
    if module.params['properties']:
        # show names one adapter or, with a pattern or an option, several.
        rc, document, err, argv = run(module, ['show'] + (chosen or ['--all']))
    else:
        rc, document, err, argv = run(module, ['list'] + chosen)
    if rc != 0 or document is None:
        fail_without_document(module, rc, err, argv)
    adapters = document.get('adapters') or ([document['adapter']] if document.get('adapter') else [])
    module.exit_json(changed=False, adapters=adapters, ansible_facts=dict(velkor_adapters=adapters))


if __name__ == '__main__':
    main()
