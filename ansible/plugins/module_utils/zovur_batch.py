# -*- coding: utf-8 -*-
"""The part the three modules share: the zovur command line of a batch
command, its run on the gateway, and the module result made of its JSON.

`zovur load|osupdate|run ... --json` prints one JSON object per line (and
file) as each ends and, last, a summary object. The module returns the
objects as they are (`lines`), the summary, and decides from them and the
exit status: failed when any line failed (the message names each line and
its reason), changed when a controller took anything. In check mode the
command runs with --check when it has one: it opens and closes every line
and sends nothing, and `changed` says whether a run would send anything.
"""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import json

# Results that went well: a file or a script "ok", --run's command "started".
GOOD_RESULTS = ('ok', 'started')

# The exit statuses of the batch commands.
EXIT_OK = 0
EXIT_LINE_NOT_OPENED = 1
EXIT_BAD_USAGE = 2
EXIT_FAILED = 3


def common_argument_spec():
    """The options every batch command has."""
    return dict(
        lines=dict(type='list', elements='str', default=[]),
        baud=dict(type='int'),
        frame=dict(type='str'),
        timeout=dict(type='float'),
        chdir=dict(type='path'),
        zovur=dict(type='path'),
    )


def line_options(params):
    """--line, --baud, --frame and --timeout as the command takes them."""
    options = []
    for line in params['lines']:
        options += ['--line', line]
    if params['baud'] is not None:
        options += ['--baud', str(params['baud'])]
    if params['frame'] is not None:
        options += ['--frame', params['frame']]
    if params['timeout'] is not None:
        options += ['--timeout', repr(params['timeout'])]
    return options


def parse_output(text):
    """The per-line objects and the summary (None when there is none) of a
    --json output; what is not a JSON object is left out."""
    objects, summary = [], None
    for row in text.splitlines():
        row = row.strip()
        if not row.startswith('{'):
            continue
        try:
            value = json.loads(row)
        except ValueError:
            continue
        if not isinstance(value, dict):
            continue
        if isinstance(value.get('summary'), dict):
            summary = value['summary']
        else:
            objects.append(value)
    return objects, summary


def describe(entry):
    """'LINE FILE: reason' of one object that did not go well."""
    where = entry.get('line', '?')
    if entry.get('file'):
        where += ' ' + entry['file']
    elif entry.get('run'):
        where += ' run ' + entry['run']
    elif entry.get('script'):
        where += ' ' + entry['script']
    return '%s: %s: %s' % (where, entry.get('result', 'failed'), entry.get('reason') or 'no reason given')


def line_outcomes(objects):
    """Each line's outcome, in the order the lines first appear: failed when
    any of its objects failed, else cancelled when any was, else ok."""
    outcomes = {}
    for entry in objects:
        line = entry.get('line', '?')
        result = entry.get('result', 'failed')
        if result in GOOD_RESULTS:
            result = 'ok'
        before = outcomes.get(line, 'ok')
        if before == 'failed' or result == 'failed':
            outcomes[line] = 'failed'
        elif before == 'cancelled' or result == 'cancelled':
            outcomes[line] = 'cancelled'
        else:
            outcomes[line] = 'ok'
    return outcomes


def took_anything(entry):
    """Whether a controller took part of what this object reports (or, in a
    check, would)."""
    return (entry.get('result') in GOOD_RESULTS or entry.get('bytes', 0) > 0 or
            entry.get('blocks', 0) > 0)


def has_option(module, zovur, word, option):
    """Whether `zovur WORD --help` names OPTION (a newer or older zovur)."""
    rc, out, _ = module.run_command([zovur, word, '--help'])
    return rc == 0 and option in out


def run_batch(module, word, arguments, head=()):
    """Runs `zovur WORD HEAD... [options] --json ARGUMENTS...` and exits the
    module with its result."""
    params = module.params
    zovur = params['zovur'] or module.get_bin_path('zovur', required=True)
    cmd = [zovur, word] + list(head) + line_options(params) + ['--json']
    if module.check_mode:
        # Never a real run in check mode: without --check nothing runs.
        if not has_option(module, zovur, word, '--check'):
            module.exit_json(changed=True, cmd=cmd + arguments, lines=[], summary=None, rc=0,
                             msg='check mode: this zovur has no "%s --check"; nothing was run' % word)
        cmd.append('--check')
    cmd += arguments
    rc, out, err = module.run_command(cmd, cwd=params['chdir'])
    objects, summary = parse_output(out)
    outcomes = line_outcomes(objects)
    bad = [entry for entry in objects if entry.get('result') not in GOOD_RESULTS]
    result = dict(
        cmd=cmd,
        rc=rc,
        lines=objects,
        summary=summary,
        stderr=err,
        changed=any(took_anything(entry) for entry in objects),
    )
    if rc == EXIT_OK and not bad:
        module.exit_json(**result)
    failed_lines = [line for line, outcome in outcomes.items() if outcome != 'ok']
    if bad:
        reasons = '; '.join(describe(entry) for entry in bad)
        msg = '%d of %d lines did not go well: %s' % (len(failed_lines), len(outcomes), reasons)
    elif err.strip():
        # A bad command line or file: nothing ran, zovur says why.
        msg = ' '.join(err.strip().splitlines())
    else:
        msg = 'zovur %s ended with status %d' % (word, rc)
    result['failed_lines'] = failed_lines
    module.fail_json(msg=msg, **result)
