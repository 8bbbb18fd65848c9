#!/usr/bin/python
# -*- coding: utf-8 -*-
"""zovur_load: `zovur load` on the gateway, into every line at once."""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r'''
module: zovur_load
short_description: Load program files into the Zarn controllers behind a gateway
description:
  - >-
    Runs C(zovur load --json) on the gateway: for each file in turn it types
    C(load) and Enter on every line, waits for the loader's C(!) and sends
    the file, all lines at the same time, each in a process of its own.
  - >-
    Every file and every line is checked before anything is sent; a line
    that fails fails alone.
  - >-
    In check mode it runs C(zovur load --check), which opens and closes every
    line and sends nothing, and reports what a run would send.
options:
  lines:
    description: >-
      The controllers' lines on the gateway, as C(zovur --com1)
      takes them (a tty path, C(tcp:HOST:PORT), C(rfc2217:HOST:PORT),
      C(sim:DIR)). Empty is zovur's default, its built-in controller.
    type: list
    elements: str
    default: []
  files:
    description: >-
      The files to send, paths on the gateway (relative to
      I(chdir)). The controller stores each under its name after the last C(/),
      at most 12 characters.
    type: list
    elements: path
    required: true
  baud:
    description: >-
      The rate of every line (115200 to 300); otherwise a tty keeps
      its settings and the other lines start at 57600.
    type: int
  frame:
    description: >-
      Data bits, parity and stop bits of every line, as C(8N1).
    type: str
  run:
    description: >-
      After the last file, type the first file's name, these
      arguments (at most four words) and Enter, to start it. Only when every
      file went well on the line.
    type: str
  no_type:
    description: >-
      Wait for the loader's C(!) without typing C(load) first.
    type: bool
    default: false
  timeout:
    description: >-
      Seconds to wait for the C(!) and for each reply (zovur's
      default 10).
    type: float
  chdir:
    description: >-
      The folder on the gateway to run in.
    type: path
  zovur:
    description: >-
      The zovur program on the gateway; default C(zovur) on the PATH.
    type: path
notes:
  - Supports check mode. Use C(async) for long transfers.
'''

EXAMPLES = r'''
- name: Load the program into every controller of the gateway and start it
  zovur.fleet.zovur_load:
    lines: [/dev/ttyUSB0, /dev/ttyUSB1, tcp:10.0.0.20:4001]
    files: [/srv/zovur/PROG.EXE, /srv/zovur/CFG.DAT]
    baud: 115200
    run: "1 2"
  register: loaded
'''

RETURN = r'''
lines:
  description: One object per line and file, as C(zovur load --json) gives them
    (line, file, bytes, blocks, naks, seconds, result, reason; in check mode
    also check and would_send).
  returned: always
  type: list
  elements: dict
summary:
  description: The lines counted as ok, failed and cancelled, the bytes and the
    seconds of the whole command.
  returned: when zovur got as far as the lines
  type: dict
failed_lines:
  description: The lines that did not go well.
  returned: on failure
  type: list
rc:
  description: zovur's exit status (0 all ok, 1 a line could not be opened, 2 a
    bad file or option, 3 a transfer failed, 130 stopped).
  returned: always
  type: int
cmd:
  description: The command that ran.
  returned: always
  type: list
'''

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.zovur.fleet.plugins.module_utils.zovur_batch import (
    common_argument_spec, run_batch)


def main():
    spec = common_argument_spec()
    spec.update(
        files=dict(type='list', elements='path', required=True),
        run=dict(type='str'),
        no_type=dict(type='bool', default=False),
    )
    module = AnsibleModule(argument_spec=spec, supports_check_mode=True)
    arguments = []
    if module.params['run'] is not None:
        arguments += ['--run', module.params['run']]
    if module.params['no_type']:
        arguments.append('--no-type')
    # Files after "--": a name may begin with '-'.
    arguments += ['--'] + module.params['files']
    run_batch(module, 'load', arguments)


if __name__ == '__main__':
    main()
