# -*- coding: utf-8 -*-
# Copyright (c) 2026 the Velkor authors
# MIT License (see LICENSE)

from __future__ import absolute_import, division, print_function
__metaclass__ = type


class ModuleDocFragment(object):
    # The selecting options both modules share with velkorctl, and where
    # velkorctl is; each module describes adapter and all in its own terms.
    DOCUMENTATION = r'''
options:
  description:
    description:
      - Every adapter whose description is this, or matches this pattern (C(*I219*)), letter case aside.
    type: str
  driver:
    description:
      - Every adapter of this driver (a pattern allowed). Live Linux machines only.
    type: str
  bus:
    description:
      - The adapter at this bus address - PCI C(0000:03:00.0) or C(03:00.0), or a USB port path such as C(2-1.3).
        Live Linux machines only.
    type: str
  vendor:
    description:
      - Every adapter of this vendor - an ID such as C(8086), or a part or pattern of the vendor's name. Live Linux
        machines only.
    type: str
  velkorctl:
    description:
      - The path of velkorctl on the target; by default the first on C(PATH), else C(/usr/bin/velkorctl) or C(/usr/local/bin/velkorctl).
    type: path
'''
