"""Writes every task result to the JSON-lines file VELKOR_RECORD names, with
the time each host's task started and ended, so that the tests read what
each host answered and measure.py where the time went."""

from __future__ import absolute_import, division, print_function
__metaclass__ = type

import json
import os
import time

from ansible.plugins.callback import CallbackBase

DOCUMENTATION = '''
    name: velkor_record
    type: aggregate
    short_description: every task result as a line of JSON, for the fleet tests
    description: Writes each host's result of each task, with its start and end, to the file VELKOR_RECORD names.
    requirements: [VELKOR_RECORD in the environment]
'''


class CallbackModule(CallbackBase):
    CALLBACK_VERSION = 2.0
    CALLBACK_TYPE = 'aggregate'
    CALLBACK_NAME = 'velkor_record'
    CALLBACK_NEEDS_ENABLED = True

    def __init__(self):
        super(CallbackModule, self).__init__()
        self.path = os.environ.get('VELKOR_RECORD')
        self.started = {}

    def v2_runner_on_start(self, host, task):
        self.started[(host.get_name(), task._uuid)] = time.time()

    def _write(self, result, outcome):
        if not self.path:
            return
        host = result._host.get_name()
        entry = dict(host=host, task=result._task.get_name(), outcome=outcome,
                     start=self.started.get((host, result._task._uuid)), end=time.time(),
                     result=result._result)
        with open(self.path, 'a') as out:
            out.write(json.dumps(entry, default=str) + '\n')

    def v2_runner_on_ok(self, result):
        self._write(result, 'ok')

    def v2_runner_on_failed(self, result, ignore_errors=False):
        self._write(result, 'failed')

    def v2_runner_on_skipped(self, result):
        self._write(result, 'skipped')

    def v2_runner_on_unreachable(self, result):
        self._write(result, 'unreachable')
