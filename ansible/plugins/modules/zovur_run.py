#!/usr/bin/python
# -*- coding: utf-8 -*-
"""zovur_run: `zovur run SCRIPT` on the gateway, on every line at once."""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r'''
module: zovur_run
short_description: Run a Zovur script on the Zarn controllers behind a gateway
description:
  - >-
    Runs C(zovur run SCRIPT --json) on the gateway: the Lua script runs on
    every line at the same time, each in a process of its own, and each
    line reports its result, its printed output and the values the script
    gave with C(result{}).
  - >-
    In check mode it runs C(zovur run --check): the script is compiled and
    every line opened and closed, nothing is run, and each line says what
    would run (C(would_send)); the task reports it as changed, since a
    script's effects are its own.
options:
  script:
    description: >-
      The script on the gateway (relative to I(chdir)).
    type: path
    required: true
  arguments:
    description: >-
      The words the script finds in C(arg) (given after C(--)).
    type: list
    elements: str
    default: []
  lines:
    description: >-
      The controllers' lines on the gateway, as C(zovur --com1)
      takes them. Empty is zovur's default, its built-in controller.
    type: list
    elements: str
    default: []
  baud:
    description: >-
      The rate of every line (115200 to 300).
    type: int
  frame:
    description: >-
      Data bits, parity and stop bits of every line, as C(8N1).
    type: str
  timeout:
    description: >-
      The default time-out of the script's waits, in seconds.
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
  - Supports check mode as described.
'''

EXAMPLES = r'''
- name: Read the version of every controller
  zovur.fleet.zovur_run:
    script: /srv/zovur/version.lua
    lines: "{{ zovur_lines }}"
    arguments: ["2.4.1"]
  register: versions
'''

RETURN = r'''
lines:
  description: One object per line, as C(zovur run --json) gives them (line,
    result, reason, output, values, seconds).
  returned: always
  type: list
  elements: dict
summary:
  description: The summary object, when this zovur gives one.
  returned: when zovur gives one
  type: dict
failed_lines:
  description: The lines whose script failed or was stopped.
  returned: on failure
  type: list
rc:
  description: zovur's exit status (0 all ok, 1 a line could not be opened, 2 a
    bad command line or a script that does not compile, 3 a script failed).
  returned: always
  type: int
'''

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.zovur.fleet.plugins.module_utils.zovur_batch import (
    common_argument_spec, run_batch)


def main():
    spec = common_argument_spec()
    spec.update(
        script=dict(type='path', required=True),
        arguments=dict(type='list', elements='str', default=[]),
    )
    module = AnsibleModule(argument_spec=spec, supports_check_mode=True)
    # zovur run takes SCRIPT first, then the options, the words after "--".
    script = module.params['script']
    if script.startswith('-'):
        script = './' + script
    run_batch(module, 'run', ['--'] + module.params['arguments'], head=[script])


if __name__ == '__main__':
    main()
