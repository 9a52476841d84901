# -*- coding: utf-8 -*-
# Copyright (c) 2026 the Velkor authors
# MIT License (see LICENSE)
"""Running velkorctl on the target and reading its JSON documents.

The modules drive velkorctl rather than the library's Python binding:
velkorctl already selects adapters, checks every change before the first
write, skips values already in place, answers a dry run with the privilege
check and writes the .link files of settings that last; the binding would
have the modules do all of that again. Every call is an argument list run
without a shell.
"""

from __future__ import absolute_import, division, print_function
__metaclass__ = type

import json

# The selecting options, named as velkorctl's.
SELECTION_SPEC = dict(
    adapter=dict(type='str'),
    description=dict(type='str'),
    driver=dict(type='str'),
    bus=dict(type='str'),
    vendor=dict(type='str'),
    all=dict(type='bool', default=False),
    velkorctl=dict(type='path'),
)


def executable(module):
    """velkorctl on the target: the option's path, else the first on PATH,
    else where the Debian package installs it."""
    if module.params.get('velkorctl'):
        return module.params['velkorctl']
    # get_bin_path looks in opt_dirs before PATH: asked first without them,
    # so that a velkorctl earlier on PATH is the one run, as a shell would.
    return module.get_bin_path('velkorctl') or \
        module.get_bin_path('velkorctl', required=True, opt_dirs=['/usr/bin', '/usr/local/bin'])


def selection(params):
    """velkorctl's selection arguments for the module's options."""
    args = []
    if params.get('adapter') is not None:
        args.append(params['adapter'])
    for option in ('description', 'driver', 'bus', 'vendor'):
        if params.get(option) is not None:
            args += ['--' + option, params[option]]
    if params.get('all'):
        args.append('--all')
    return args


def run(module, args):
    """Runs velkorctl -j ARGS; its exit status, its document (None when it
    printed none, as for a command-line error) and its standard error."""
    argv = [executable(module), '-j'] + args
    rc, out, err = module.run_command(argv, check_rc=False, use_unsafe_shell=False)
    document = None
    if out.strip():
        try:
            document = json.loads(out)
        except ValueError:
            module.fail_json(msg='velkorctl printed something that is not JSON', rc=rc, stdout=out, stderr=err,
                             cmd=argv)
    return rc, document, err, argv


def first_line(text):
    lines = [line for line in (text or '').splitlines() if line.strip()]
    return lines[0] if lines else ''


def fail_without_document(module, rc, err, argv):
    """velkorctl ended before selecting anything (a wrong argument, no
    adapter matching, a machine it cannot read): its own message."""
    module.fail_json(msg=first_line(err) or 'velkorctl failed with exit status %d' % rc,
                     rc=rc, stderr=err, cmd=argv)
