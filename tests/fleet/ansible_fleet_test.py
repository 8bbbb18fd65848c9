#!/usr/bin/env python3
"""The Ansible collection zovur.fleet end to end: the collection built and
installed with ansible-galaxy, the example playbook run by ansible-playbook
against an inventory of three gateway hosts (local connection), each gateway
with its own zarn-sim controllers on ptys in its own folder, and this
build's zovur on every gateway.

Checks: every file lands byte-exact on every controller; a gateway with a
failing line fails its task with the line's reason and, with serial 1 and
max_fail_percentage 0, the rollout stops before the next gateway; check
mode sends nothing and reports what would go; the gathered JSON report
parses and matches what the simulators stored.

Usage: ansible_fleet_test.py BUILD_DIR SOURCE_DIR VERSION [unittest names...]
"""
import json
import os
import random
import select
import shutil
import subprocess
import sys
import tempfile
import unittest

BUILD_DIR = os.path.abspath(sys.argv[1])
SOURCE_DIR = os.path.abspath(sys.argv[2])
PROJECT_VERSION = sys.argv[3]
COLLECTION = os.path.join(SOURCE_DIR, 'ansible')
PLAYBOOK = os.path.join(COLLECTION, 'examples', 'site.yml')
TIMEOUT = 120  # one ansible-playbook run, at most


def need(program):
    path = shutil.which(program)
    if path is None:
        raise RuntimeError(program + ' is not installed: the fleet tests need Debian\'s ansible-core '
                           '(apt-get install ansible-core; scripts/deps.sh lists it)')
    return path


class Gateways:
    """Three gateways, each a folder with its zarn-sim controllers on ptys,
    an inventory naming them, and the collection installed for this run."""

    def __init__(self, layout):
        """layout: gateway name -> one list of extra zarn-sim options per
        controller."""
        self.dir = tempfile.mkdtemp(prefix='zovur-fleet-')
        self.sims = []
        self.lines = {}
        self.env = dict(os.environ)
        home = os.path.join(self.dir, 'ansible-home')
        self.env.update(ANSIBLE_HOME=home, ANSIBLE_LOCAL_TEMP=os.path.join(home, 'tmp'),
                        ANSIBLE_REMOTE_TEMP=os.path.join(home, 'remote'),
                        ANSIBLE_ASYNC_DIR=os.path.join(home, 'async'),
                        ANSIBLE_COLLECTIONS_PATH=os.path.join(self.dir, 'collections'),
                        ANSIBLE_NOCOLOR='1', ANSIBLE_RETRY_FILES_ENABLED='0',
                        ANSIBLE_LOCALHOST_WARNING='0', ANSIBLE_INVENTORY_UNPARSED_WARNING='0')
        self.install_collection()
        self.write_files()
        for gateway, controllers in layout.items():
            self.lines[gateway] = []
            for index, extra in enumerate(controllers):
                disk = os.path.join(self.dir, gateway, 'c%d' % index)
                self.lines[gateway].append(self.start_sim(disk, extra))
        self.report = os.path.join(self.dir, 'report.json')
        self.write_inventory()

    def install_collection(self):
        built = os.path.join(self.dir, 'built')
        self.run([need('ansible-galaxy'), 'collection', 'build', COLLECTION, '--output-path', built])
        tarball = os.path.join(built, 'zovur-fleet-%s.tar.gz' % PROJECT_VERSION)
        self.run([need('ansible-galaxy'), 'collection', 'install', '-p',
                  os.path.join(self.dir, 'collections'), tarball])

    def run(self, args):
        done = subprocess.run(args, env=self.env, capture_output=True, text=True, timeout=TIMEOUT)
        if done.returncode != 0:
            raise RuntimeError('%s failed:\n%s%s' % (' '.join(args), done.stdout, done.stderr))
        return done

    def write_files(self):
        files = os.path.join(self.dir, 'files')
        os.makedirs(files)
        dice = random.Random(28)
        self.data = {'PROG.EXE': bytes(dice.randrange(256) for _ in range(3000)),
                     'PROG.CFG': bytes(dice.randrange(256) for _ in range(200)),
                     'main.img': bytes(dice.randrange(256) for _ in range(1500))}
        for name, data in self.data.items():
            with open(os.path.join(files, name), 'wb') as out:
                out.write(data)
        self.files = files

    def start_sim(self, disk, extra):
        sim = subprocess.Popen([os.path.join(BUILD_DIR, 'zarn-sim'), '--pty', '--disk', disk] + extra,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.sims.append(sim)
        ready, _, _ = select.select([sim.stdout], [], [], 20)
        first = sim.stdout.readline().decode() if ready else ''
        if not first.startswith('pty: '):
            raise RuntimeError('zarn-sim gave no pty: %r' % first)
        return first[5:].strip()

    def write_inventory(self):
        hosts = {}
        for gateway, lines in self.lines.items():
            hosts[gateway] = {'zovur_lines': lines,
                              'zovur_stage': os.path.join(self.dir, gateway, 'stage')}
        inventory = {'gateways': {'hosts': hosts, 'vars': {
            'ansible_connection': 'local',
            'ansible_python_interpreter': '{{ ansible_playbook_python }}',
            'zovur_program': os.path.join(BUILD_DIR, 'zovur'),
            'zovur_image': os.path.join(self.files, 'main.img'),
            'zovur_files': [os.path.join(self.files, 'PROG.EXE'), os.path.join(self.files, 'PROG.CFG')],
            'zovur_run_args': '1 2',
            'zovur_baud': 115200,
            'zovur_timeout': 2,
            'zovur_image_poll': 1,
        }}}
        # JSON is YAML: the inventory's YAML plugin reads it.
        self.inventory = os.path.join(self.dir, 'inventory.yml')
        with open(self.inventory, 'w') as out:
            json.dump(inventory, out, indent=1)

    def module(self, name, args, *options):
        """The module run on every gateway by ansible's ad-hoc command, its
        results read from the JSON callback: exit status, host -> result."""
        env = dict(self.env, ANSIBLE_LOAD_CALLBACK_PLUGINS='1', ANSIBLE_STDOUT_CALLBACK='json')
        done = subprocess.run([need('ansible'), 'gateways', '-i', self.inventory, '-m', name, '-a',
                               json.dumps(args)] + list(options),
                              env=env, capture_output=True, text=True, timeout=TIMEOUT)
        try:
            hosts = json.loads(done.stdout)['plays'][0]['tasks'][0]['hosts']
        except (ValueError, KeyError, IndexError):
            raise AssertionError('no JSON from ansible:\n' + done.stdout + done.stderr)
        return done.returncode, hosts

    def playbook(self, *options):
        return subprocess.run([need('ansible-playbook'), '-i', self.inventory, PLAYBOOK,
                               '-e', 'zovur_report=' + self.report] + list(options),
                              env=self.env, capture_output=True, text=True, timeout=TIMEOUT)

    def stored(self, gateway, index, name):
        path = os.path.join(self.dir, gateway, 'c%d' % index, name)
        if not os.path.exists(path):
            return None
        with open(path, 'rb') as stored:
            return stored.read()

    def read_report(self):
        with open(self.report) as report:
            return json.load(report)

    def close(self):
        for sim in self.sims:
            sim.terminate()
        for sim in self.sims:
            try:
                sim.wait(10)
            except subprocess.TimeoutExpired:
                sim.kill()
                sim.wait()
            sim.stdout.close()
        shutil.rmtree(self.dir, ignore_errors=True)


def gateway_part(report, name):
    for part in report['gateways']:
        if part['gateway'] == name:
            return part
    return None


class Ansible(unittest.TestCase):
    def gateways(self, layout):
        fleet = Gateways(layout)
        self.addCleanup(fleet.close)
        return fleet

    def played(self, fleet, done, status):
        self.assertEqual(done.returncode, status, done.stdout + done.stderr)

    def test_EveryFileLandsOnEveryControllerOfEveryGateway(self):
        fleet = self.gateways({'gw1': [[], []], 'gw2': [[], []], 'gw3': [[], [], []]})
        self.played(fleet, fleet.playbook(), 0)
        for gateway, lines in fleet.lines.items():
            for index in range(len(lines)):
                for name, data in fleet.data.items():
                    self.assertEqual(fleet.stored(gateway, index, name), data, '%s c%d %s' % (gateway, index, name))
        # The report: every line and file as the sims stored them.
        report = fleet.read_report()
        self.assertFalse(report['check'])
        self.assertEqual([part['gateway'] for part in report['gateways']], ['gw1', 'gw2', 'gw3'])
        for gateway, lines in fleet.lines.items():
            part = gateway_part(report, gateway)
            loaded = {(entry['line'], entry['file']): entry for entry in part['load']['lines'] if 'file' in entry}
            started = {entry['line']: entry for entry in part['load']['lines'] if 'run' in entry}
            imaged = {entry['line']: entry for entry in part['osupdate']['lines']}
            self.assertEqual(len(loaded), 2 * len(lines))
            for index, line in enumerate(lines):
                for name in ('PROG.EXE', 'PROG.CFG'):
                    entry = loaded[(line, os.path.join(part_stage(fleet, gateway), name))]
                    self.assertEqual(entry['result'], 'ok')
                    self.assertEqual(entry['bytes'], len(fleet.stored(gateway, index, name)))
                self.assertEqual(started[line]['run'], 'PROG.EXE 1 2')
                self.assertEqual(started[line]['result'], 'started')
                self.assertEqual(imaged[line]['result'], 'ok')
                self.assertEqual(imaged[line]['bytes'], len(fleet.stored(gateway, index, 'main.img')))
            self.assertTrue(part['load']['changed'])
            self.assertEqual(part['load']['summary']['ok'], len(lines))
        self.assertEqual(report['totals']['load'],
                         {'gateways': 3, 'lines': 7, 'ok': 7, 'failed': 0, 'cancelled': 0, 'bytes': 7 * 3200})
        self.assertEqual(report['totals']['osupdate']['bytes'], 7 * 1500)

    def test_AFailingLineFailsItsGatewayAndStopsTheRollout(self):
        # gw2's second controller never answers.
        fleet = self.gateways({'gw1': [[]], 'gw2': [[], ['--silent']], 'gw3': [[]]})
        done = fleet.playbook('-e', 'zovur_serial=1', '-e', 'zovur_max_fail_percentage=0')
        self.played(fleet, done, 2)
        silent = fleet.lines['gw2'][1]
        self.assertIn('fatal: [gw2]', done.stdout)
        image = os.path.join(part_stage(fleet, 'gw2'), 'main.img')
        self.assertIn('1 of 2 lines did not go well: %s %s: failed: no reply for 2 s at chunk 1' % (silent, image),
                      done.stdout)
        self.assertEqual(fleet.stored('gw1', 0, 'PROG.EXE'), fleet.data['PROG.EXE'])
        # The good line of gw2 got its image; the load did not start there.
        self.assertEqual(fleet.stored('gw2', 0, 'main.img'), fleet.data['main.img'])
        self.assertIsNone(fleet.stored('gw2', 0, 'PROG.EXE'))
        # The rollout stopped before gw3.
        self.assertIsNone(fleet.stored('gw3', 0, 'main.img'))
        self.assertNotIn('[gw3]', done.stdout)
        report = fleet.read_report()
        self.assertEqual([part['gateway'] for part in report['gateways']], ['gw1', 'gw2'])
        failed = gateway_part(report, 'gw2')['osupdate']
        self.assertTrue(failed['failed'])
        self.assertEqual(failed['failed_lines'], [silent])
        self.assertEqual(failed['summary']['failed'], 1)
        self.assertEqual(report['totals']['osupdate']['failed'], 1)

    def test_CheckModeSendsNothingAndReportsWhatWouldGo(self):
        fleet = self.gateways({'gw1': [[]], 'gw2': [[], []], 'gw3': [[]]})
        done = fleet.playbook('--check')
        self.played(fleet, done, 0)
        for gateway, lines in fleet.lines.items():
            for index in range(len(lines)):
                for name in fleet.data:
                    self.assertIsNone(fleet.stored(gateway, index, name), '%s c%d %s' % (gateway, index, name))
        report = fleet.read_report()
        self.assertTrue(report['check'])
        part = gateway_part(report, 'gw2')
        stage = part_stage(fleet, 'gw2')
        for line in fleet.lines['gw2']:
            image = [e for e in part['osupdate']['lines'] if e['line'] == line][0]
            self.assertTrue(image['check'])
            self.assertEqual(image['would_send'], 'at 115200 8N1, type "osupdate\\r", wait until the '
                             'controller is quiet, send main.img in 6 chunks (1500 bytes)')
            last = [e for e in part['load']['lines'] if e['line'] == line][-1]
            self.assertEqual(last['file'], os.path.join(stage, 'PROG.CFG'))
            self.assertTrue(last['would_send'].endswith(', then type "PROG.EXE 1 2\\r"'), last['would_send'])
        self.assertTrue(part['load']['changed'], 'a run would change the controllers')
        self.assertEqual(report['totals']['load']['bytes'], 4 * 3200)

    def test_AScriptRunsOnEveryLineOfEveryGateway(self):
        quel = ['--device', 'quel']
        fleet = self.gateways({'gw1': [quel], 'gw2': [quel, quel], 'gw3': [quel]})
        script = os.path.join(SOURCE_DIR, 'examples', 'check_version.lua')
        args = {'script': script, 'lines': '{{ zovur_lines }}', 'zovur': '{{ zovur_program }}'}
        status, hosts = fleet.module('zovur.fleet.zovur_run', dict(args, arguments=['1.3']))
        self.assertEqual(status, 0, hosts)
        for gateway, lines in fleet.lines.items():
            result = hosts[gateway]
            self.assertEqual(sorted(entry['line'] for entry in result['lines']), sorted(lines))
            for entry in result['lines']:
                self.assertEqual((entry['result'], entry['values']['version']), ('ok', '1.3'), entry)
            self.assertEqual(result['summary']['ok'], len(lines))
        # A version that is not there fails every gateway's task with each
        # line's reason.
        status, hosts = fleet.module('zovur.fleet.zovur_run', dict(args, arguments=['9.9']))
        self.assertNotEqual(status, 0)
        for gateway, lines in fleet.lines.items():
            self.assertTrue(hosts[gateway]['failed'])
            for line in lines:
                self.assertIn('%s %s: failed: %s has version 1.3, not 9.9' % (line, script, line),
                              hosts[gateway]['msg'])
        # Check mode runs nothing and says what would run.
        status, hosts = fleet.module('zovur.fleet.zovur_run', dict(args, arguments=['1.3']), '--check')
        self.assertEqual(status, 0, hosts)
        entry = hosts['gw2']['lines'][0]
        self.assertTrue(entry['check'])
        self.assertEqual(entry['output'], [])
        self.assertTrue(entry['would_send'].endswith('run %s with the arguments 1.3 (what it sends is its own)' % script),
                        entry)

    def test_EveryModuleDocumentsItsOptions(self):
        fleet = self.gateways({})
        options = {'zovur_load': ['lines', 'files', 'baud', 'frame', 'run', 'no_type', 'timeout'],
                   'zovur_osupdate': ['lines', 'image', 'type', 'baud', 'frame', 'timeout'],
                   'zovur_run': ['script', 'arguments', 'lines', 'baud', 'frame', 'timeout']}
        for module, names in options.items():
            done = fleet.run([need('ansible-doc'), '-t', 'module', '--json', 'zovur.fleet.' + module])
            doc = json.loads(done.stdout)['zovur.fleet.' + module]['doc']
            for name in names + ['chdir', 'zovur']:
                self.assertIn(name, doc['options'], module)
                self.assertTrue(doc['options'][name]['description'], module + ' ' + name)

    def test_CollectionVersionIsTheProjects(self):
        with open(os.path.join(COLLECTION, 'galaxy.yml')) as galaxy:
            versions = [row.split(':', 1)[1].strip() for row in galaxy if row.startswith('version:')]
        self.assertEqual(versions, [PROJECT_VERSION])


def part_stage(fleet, gateway):
    return os.path.join(fleet.dir, gateway, 'stage')


if __name__ == '__main__':
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2)
