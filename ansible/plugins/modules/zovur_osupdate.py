#!/usr/bin/python
# -*- coding: utf-8 -*-
"""zovur_osupdate: `zovur osupdate` on the gateway, into every line at once."""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r'''
module: zovur_osupdate
short_description: Send an OS image to the Zarn controllers behind a gateway
description:
  - >-
    Runs C(zovur osupdate --json) on the gateway: sends the image to every
    line at the same time, each in a process of its own, to controllers
    that wait for an image (or are asked to with I(type)).
  - >-
    An image takes minutes at serial rates; run the task with C(async) and
    C(poll).
  - >-
    In check mode it runs C(zovur osupdate --check), which opens and closes
    every line and sends nothing, and reports what a run would send.
options:
  lines:
    description: >-
      The controllers' lines on the gateway, as C(zovur --com1)
      takes them. Empty is zovur's default, its built-in controller.
    type: list
    elements: str
    default: []
  image:
    description: >-
      The image file on the gateway (relative to I(chdir)).
    type: path
    default: main.img
  type:
    description: >-
      Text to type first (C(\r) is Enter; also C(\n), C(\t), C(\e),
      C(\\), C(\xHH)), then wait until the controller has been quiet for half a
      second. A real CR (YAML C("osupdate\r")) works too.
    type: str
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
      Seconds to wait for each reply (zovur's default 10).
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
  - Supports check mode.
'''

EXAMPLES = r'''
- name: Send the new OS image to every controller (in the background)
  zovur.fleet.zovur_osupdate:
    lines: "{{ zovur_lines }}"
    image: /srv/zovur/main.img
    type: 'osupdate\r'
    baud: 115200
  async: 3600
  poll: 15
'''

RETURN = r'''
lines:
  description: One object per line, as C(zovur osupdate --json) gives them.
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
  description: zovur's exit status.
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
        image=dict(type='path', default='main.img'),
        type=dict(type='str'),
    )
    module = AnsibleModule(argument_spec=spec, supports_check_mode=True)
    arguments = []
    if module.params['type'] is not None:
        arguments += ['--type', module.params['type']]
    arguments += ['--', module.params['image']]
    run_batch(module, 'osupdate', arguments)


if __name__ == '__main__':
    main()
