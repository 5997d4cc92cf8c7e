#!/usr/bin/python3
"""Times Relayon against the tools a user would otherwise script.

Makes its own data (a file of random bytes, 1 GiB by default) in a temporary
folder that it removes at the end, starts two loopback vsftpd servers (plain
and explicit TLS, with a certificate authority of its own) and an sshd, and
prints one table. Each row runs Relayon and its peer side by side, in alternating order,
several times; it shows the minimum and the median of each, the median of the
per-round ratios Relayon / peer, and the ratio of the minimums.

  checksums    the checksum step against md5sum then sha256sum, and against
               the slower of openssl dgst -md5 and openssl dgst -sha256
  local copy   the run's copy of the release file against cp -p
  FTP upload   the FTP step (connect, enter the folder, upload on the upload
               thread, set the file time) against curl -T, plain and TLS
  SFTP upload  the SFTP step (key login, the host key checked against a
               known_hosts file) against sftp -b with a put -f, to a
               loopback sshd of the bench's own: both have the server flush
               the file to its disk before the end (fsync@openssh.com),
               which the step does so that a name it replaces afterwards
               never points to data still in the server's cache; a second
               row sets it beside a plain put, which leaves that out
  FTP resume   the FTP step through tests/servers/fault_proxy.py, which cuts
               both connections once 90 % of the file went through; the row
               gives the bytes the client sent in all over the file's size
               (resumed after the reconnect: little above 1; sent again
               from the start: about 1.9)
  whole run    relayon -force -continue task.rlt (versioned copy, checksum
               files, two local folders, one FTP target) against
               bench/release-by-hand.sh (cp, md5sum, sha256sum, curl)
  peak memory  the largest resident set of the whole run (/usr/bin/time)
  big folder   the FTP step's listing and clean-up of a folder of 10,000
               files (earlier versions, look-alikes, unrelated files) on a
               vsftpd of its own, against curl --list-only of that folder
               with the same deletes; and the peak memory of a whole run
               (small setup) into that folder

The single steps run in relayon_step_bench, a driver that calls the run's
own step functions; the whole run is the relayon executable, unattended.

  /usr/bin/python3 bench/relayon_bench.py --relayon build/src/relayon \\
      --step-bench build/bench/relayon_step_bench [--runs 7] [--size-mib 1024] \\
      [--big-folder-only]
"""

import argparse
import collections
import os
import platform
import pwd
import re
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(REPO, 'tests', 'fixtures', 'crypt'))
sys.dont_write_bytecode = True  # nothing of the benchmark stays in the work tree
import make_vectors  # noqa: E402  (the independent implementation of the password cipher)

MIB = 1024 * 1024
PYTHON = '/usr/bin/python3'  # Debian's modules belong to this interpreter
VERSION_EXE = os.path.join(REPO, 'tests', 'fixtures', 'pe', 'full32.exe')
SERVER_SCRIPT = os.path.join(REPO, 'tests', 'servers', 'vsftpd_server.py')
PROXY_SCRIPT = os.path.join(REPO, 'tests', 'servers', 'fault_proxy.py')
UPLOAD_BYTES = re.compile(r'upload \d+: (\d+) bytes from the client')
RELEASE_BY_HAND = os.path.join(HERE, 'release-by-hand.sh')
FTP_PASSWORD = b'bench@example.org'
TIME = '/usr/bin/time'  # Debian package time
SSHD = '/usr/sbin/sshd'  # sshd re-executes itself and wants an absolute path


class BenchError(Exception):
    pass


class Sample(collections.namedtuple('Sample', 'seconds cpu peak_kib')):
    """Wall-clock seconds, CPU seconds (user and system) and the peak
    resident set of one measured command."""

    def then(self, other):
        """This command followed by another."""
        return Sample(self.seconds + other.seconds, self.cpu + other.cpu, max(self.peak_kib, other.peak_kib))


# --- processes ---------------------------------------------------------------

def timed(argv, env=None, stdout=None):
    """Runs argv to its end and tells what it took; a failure raises. The
    output goes to the file `stdout` or is dropped.

    /usr/bin/time measures: a child forked by this interpreter would start
    its peak count from the interpreter's own resident set."""
    with tempfile.NamedTemporaryFile('r') as report, tempfile.TemporaryFile() as err:
        out = open(stdout, 'wb') if stdout else subprocess.DEVNULL
        try:
            start = time.perf_counter()
            p = subprocess.run([TIME, '-f', '%M %U %S', '-o', report.name, '--'] + argv, env=env, stdout=out,
                               stderr=err, stdin=subprocess.DEVNULL, check=False)
            seconds = time.perf_counter() - start
        finally:
            if stdout:
                out.close()
        if p.returncode != 0:
            err.seek(0)
            raise BenchError('%s failed with %d:\n%s' % (' '.join(argv), p.returncode,
                                                          err.read().decode(errors='replace')))
        kib, user, system = report.read().split()[-3:]
        return Sample(seconds, float(user) + float(system), int(kib))


def run(argv, **kwargs):
    return subprocess.run(argv, check=True, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, **kwargs)


def wait_or_kill(process):
    """Gives a process that was asked to end ten seconds, then kills it."""
    try:
        process.wait(10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait(10)


def settle():
    """Writes back what earlier rounds left dirty, so it is not charged to
    the next measurement."""
    os.sync()


def warm(path):
    with open(path, 'rb', buffering=0) as f:
        while f.read(16 * MIB):
            pass


def remove_files(folder):
    for name in os.listdir(folder):
        path = os.path.join(folder, name)
        if os.path.isfile(path) or os.path.islink(path):
            os.remove(path)


# --- fixtures ----------------------------------------------------------------

def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def make_random_file(path, size):
    with open(path, 'wb') as f:
        left = size
        while left > 0:
            n = min(left, 8 * MIB)
            f.write(os.urandom(n))
            left -= n


def make_pki(folder):
    """A certificate authority and a server certificate for 127.0.0.1."""
    os.makedirs(folder)
    ca_key, ca_crt = os.path.join(folder, 'ca.key'), os.path.join(folder, 'ca.crt')
    key, csr, crt = (os.path.join(folder, n) for n in ('server.key', 'server.csr', 'server.crt'))
    ext = os.path.join(folder, 'server.ext')
    with open(ext, 'w') as f:
        f.write('basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,keyEncipherment\n'
                'extendedKeyUsage=serverAuth\nsubjectAltName=DNS:localhost,IP:127.0.0.1\n')
    run(['openssl', 'req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-sha256', '-days', '2',
         '-subj', '/CN=Relayon bench CA', '-addext', 'basicConstraints=critical,CA:TRUE',
         '-addext', 'keyUsage=critical,keyCertSign,cRLSign', '-keyout', ca_key, '-out', ca_crt])
    run(['openssl', 'req', '-new', '-newkey', 'rsa:2048', '-nodes', '-subj', '/CN=127.0.0.1',
         '-keyout', key, '-out', csr])
    run(['openssl', 'x509', '-req', '-sha256', '-days', '2', '-in', csr, '-CA', ca_crt, '-CAkey', ca_key,
         '-CAcreateserial', '-extfile', ext, '-out', crt])
    return ca_crt, crt, key


def enciphered_password(password):
    """The stored form of a task file's password (default key and mask)."""
    v = make_vectors
    passphrase = v.derive_passphrase(v.DEFAULT_KEY_TEXT, v.DEFAULT_MASK)
    filler = bytes(33 + (b & 0x3F) for b in os.urandom(64))
    salt = os.urandom(v.key_length(passphrase) // 2)
    return v.ascii85(v.encrypt(passphrase, salt, v.plain_block(password, filler)))


class FtpServer:
    """A loopback vsftpd started by the tests' launcher; anonymous uploads
    go into its folder "pub"."""

    def __init__(self, folder, tls=None):
        self.root = os.path.join(folder, 'root')
        self.upload_dir = os.path.join(self.root, 'pub')
        os.makedirs(self.root)
        argv = [PYTHON, SERVER_SCRIPT, '--root', self.root, '--port', '0', '--exit-on-stdin-eof',
                '--workdir', os.path.join(folder, 'work')]
        if tls:
            argv += ['--tls', 'explicit', '--cert', tls[0], '--key', tls[1]]
        self.process = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        start_new_session=True)
        line = self.process.stdout.readline().decode().split()
        if len(line) < 3 or line[0] != 'READY':
            self.stop()
            raise BenchError('vsftpd did not start: %s' % ' '.join(line))
        self.port = int(line[1])
        self.remote_dir = line[2]

    def url(self):
        # %2F: the folder is absolute, not below the login folder.
        return 'ftp://127.0.0.1:%d/%%2F%s/' % (self.port, self.remote_dir.lstrip('/'))

    def clear(self):
        remove_files(self.upload_dir)

    def stop(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGTERM)
                self.process.wait(10)


class SftpServer:
    """OpenSSH's sshd on a loopback port with everything in `folder`: its
    host key, a client key it accepts, a known_hosts file that vouches for
    it, and the folder uploads go to. The login is the user running the
    bench (root by key: PermitRootLogin prohibit-password)."""

    def __init__(self, folder):
        self.folder = folder
        self.upload_dir = os.path.join(folder, 'upload')
        self.user = pwd.getpwuid(os.geteuid()).pw_name
        self.key = os.path.join(folder, 'client_key')
        self.known_hosts = os.path.join(folder, 'known_hosts')
        self.log_path = os.path.join(folder, 'sshd.log')
        self.process = None
        os.makedirs(self.upload_dir)
        if os.geteuid() == 0:
            os.makedirs('/run/sshd', exist_ok=True)  # privilege separation
        host_key = os.path.join(folder, 'host_ed25519')
        for path in (host_key, self.key):
            run(['ssh-keygen', '-q', '-t', 'ed25519', '-N', '', '-f', path])
        shutil.copyfile(self.key + '.pub', os.path.join(folder, 'authorized_keys'))
        with open(host_key + '.pub') as f:
            self.host_key = ' '.join(f.read().split()[:2])
        self.start(host_key)

    def config(self, host_key):
        return '\n'.join([
            'Port %d' % self.port, 'ListenAddress 127.0.0.1', 'HostKey ' + host_key,
            'PidFile ' + os.path.join(self.folder, 'sshd.pid'),
            'AuthorizedKeysFile ' + os.path.join(self.folder, 'authorized_keys'),
            'AllowUsers ' + self.user, 'PermitRootLogin prohibit-password', 'StrictModes no', 'UsePAM no',
            'PasswordAuthentication no', 'KbdInteractiveAuthentication no', 'UseDNS no',
            'Subsystem sftp internal-sftp', '']) + '\n'

    def start(self, host_key):
        """Another port when the one picked was taken in the meantime."""
        config_path = os.path.join(self.folder, 'sshd_config')
        for _ in range(5):
            self.port = free_port()
            with open(config_path, 'w') as f:
                f.write(self.config(host_key))
            with open(self.known_hosts, 'w') as f:
                f.write('[127.0.0.1]:%d %s\n' % (self.port, self.host_key))
            with open(self.log_path, 'ab') as log:
                self.process = subprocess.Popen([SSHD, '-D', '-e', '-f', config_path], stdin=subprocess.DEVNULL,
                                                stdout=log, stderr=log)
            if self.wait_until_listening():
                return
            self.stop()
        with open(self.log_path) as f:
            raise BenchError('sshd did not start:\n' + f.read())

    def wait_until_listening(self):
        ready = 'Server listening on 127.0.0.1 port %d.' % self.port
        deadline = time.monotonic() + 15
        while self.process.poll() is None and time.monotonic() < deadline:
            with open(self.log_path) as f:
                if ready in f.read():
                    return True
            time.sleep(0.05)
        return False

    def clear(self):
        remove_files(self.upload_dir)

    def stop(self):
        # The sessions ended with their clients; only the listener is left.
        if self.process and self.process.poll() is None:
            self.process.terminate()
            wait_or_kill(self.process)


class FaultProxy:
    """The tests' fault proxy in front of a server, cutting the control and
    the data connection once `after` bytes of the first upload went
    through."""

    def __init__(self, folder, port, after):
        self.log_path = os.path.join(folder, 'proxy-%d.log' % after)
        with open(self.log_path, 'wb') as log:
            self.process = subprocess.Popen([PYTHON, PROXY_SCRIPT, '--target-port', str(port), '--cut', 'both',
                                             '--after-data-bytes', str(after)],
                                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=log)
        line = self.process.stdout.readline().decode().split()
        if len(line) < 2 or line[0] != 'READY':
            self.stop()
            raise BenchError('the fault proxy did not start: %s' % ' '.join(line))
        self.port = int(line[1])

    def uploaded(self):
        """The bytes clients sent in all uploads, the cut one included."""
        with open(self.log_path) as f:
            text = f.read()
        if 'cut both' not in text:
            raise BenchError('the proxy cut nothing:\n' + text)
        return sum(int(n) for n in UPLOAD_BYTES.findall(text))

    def stop(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            wait_or_kill(self.process)


# --- a big server folder -----------------------------------------------------

# The folder's names: "%d" is a number from 1000 on (fields 3 and 4 of a
# version), each shape BIG_FOLDER_COUNT times, and whether the clean-up of
# release 4.7.3.12 with retention 2 (every other 4.7 goes) removes it.
BIG_FOLDER_SHAPES = [
    ('AppSetup-4.7.%d.exe', True), ('AppSetup-4.7.%d.md5', True), ('AppSetup-4.7.%d.sha256', True),
    ('AppSetup-4.7.%d.exe.sig', True), ('AppSetup-4.7.%d.md5sums', True), ('AppSetup-4.7.%d.sha256sums', True),
    ('AppSetup-4.7.%d.sha256sums.sig', True), ('APPSETUP-4.7.%d.EXE', True),
    ('AppSetup-4.6.%d.exe', False), ('AppSetup-4.6.%d.md5', False), ('AppSetup-4.6.%d.exe.sig', False),
    ('AppSetup-4.70.%d.exe', False), ('AppSetup-40.7.%d.exe', False), ('AppSetupPro-4.7.%d.exe', False),
    ('AppSetup-Pro-4.7.%d.exe', False), ('App-4.7.%d.exe', False), ('AppSetup-4.7.%d.zip', False),
    ('AppSetup-4.7.%d.exe.bak', False), ('AppSetup-4.7.%d.sig', False), ('AppSetup-4.7.%d.md5.txt', False),
    ('AppSetup-4.7.%d-beta.exe', False), ('.AppSetup-4.7.%d.exe', False), ('.AppSetup-4.7.%d.exe.x1.part', False),
    ('readme-%d.txt', False), ('photo%d.jpg', False),
]
BIG_FOLDER_COUNT = 400  # 25 shapes: 10,000 files
BIG_FOLDER_VERSION = '4.7.3.12'
BIG_FOLDER_RETENTION = 2


class BigFolder:
    """A vsftpd of its own whose folder holds BIG_FOLDER_SHAPES, refilled
    before every measurement, and a task that publishes a small release
    there."""

    def __init__(self, work, relayon, step, env):
        self.work, self.relayon, self.step, self.env = work, relayon, step, env
        self.server = FtpServer(os.path.join(work, 'ftp-big'))
        self.names = {shape % n: removed for shape, removed in BIG_FOLDER_SHAPES
                      for n in range(1000, 1000 + BIG_FOLDER_COUNT)}
        self.removed = sorted(name for name, removed in self.names.items() if removed)
        self.kept = set(self.names) - set(self.removed)
        self.data = os.path.join(work, 'big-data')
        os.makedirs(self.data)
        shutil.copyfile(VERSION_EXE, os.path.join(self.data, 'App.exe'))
        make_random_file(os.path.join(self.data, 'AppSetup.exe'), MIB)
        self.task = self.write_task()
        # curl reads the deletes from a config file: thousands of -Q on the
        # command line would be the same, only longer.
        self.curl_config = os.path.join(work, 'big-folder-curl.cfg')
        with open(self.curl_config, 'w') as f:
            f.write('user = "anonymous:%s"\nlist-only\nsilent\nshow-error\n' % FTP_PASSWORD.decode())
            for name in self.removed:
                f.write('quote = "-DELE %s"\n' % name)

    def write_task(self):
        server = self.server
        lines = [
            '[Global]', 'VersionFile=%s' % os.path.join(self.data, 'App.exe'),
            'SetupFile=%s' % os.path.join(self.data, 'AppSetup.exe'), 'Prefix=app', 'VersionInfoFile=',
            'VersionLevel=4', 'KeepVersion=%d' % BIG_FOLDER_RETENTION, 'CreateMd5=1', 'CreatePgp=0',
            'FtpCount=1', 'FileCount=0', 'DirCount=0', 'FtpTargetCount=1', 'WWWTargetCount=0',
            '', '[Ftp000]', 'ID=0', 'Host=127.0.0.1', 'Port=%d' % server.port, 'Username=anonymous',
            'Password=%s' % enciphered_password(FTP_PASSWORD), 'Directory=%s' % server.remote_dir,
            'UseFTPS=0', 'Passive=1',
            '', '[FtpTarget000]', 'FtpConnection=0', 'Name=', 'Levelinfo=0',
        ]
        path = os.path.join(self.work, 'big-folder.rlt')
        with open(path, 'w') as f:
            f.write('\r\n'.join(lines) + '\r\n')
        return path

    def fill(self):
        """Not written back before the measurement: after a sync each
        delete waits for the file system's journal, seconds in all that
        vary with the disk and belong to neither client."""
        self.server.clear()
        now = time.time()
        for i, name in enumerate(self.names):
            path = os.path.join(self.server.upload_dir, name)
            with open(path, 'w') as f:
                f.write(name)
            # Collected over years: each file has a time of its own, most
            # with a year in the listing, the newest with a clock time.
            os.utime(path, (now - i * 3 * 3600, now - i * 3 * 3600))

    def check(self, who, published=()):
        left = set(os.listdir(self.server.upload_dir))
        expected = self.kept | set(published)
        if left != expected:
            raise BenchError('%s left %d unexpected and removed %d wrong files: %s; %s' % (
                who, len(left - expected), len(expected - left), sorted(left - expected)[:5],
                sorted(expected - left)[:5]))

    def cleanup_ours(self):
        self.fill()
        sample = timed([self.step, 'cleanup', '127.0.0.1', str(self.server.port), self.server.remote_dir,
                        'AppSetup.exe', BIG_FOLDER_VERSION, str(BIG_FOLDER_RETENTION)])
        self.check('relayon')
        return sample

    def cleanup_curl(self):
        """The listing and the same deletes over one connection: curl lists
        the folder (NLST) and then sends the DELE commands it was given.
        It is told which names to delete and matches none itself, so it
        is the floor of the protocol work, not a rival implementation."""
        self.fill()
        listing = os.path.join(self.work, 'big-folder-listing.txt')
        sample = timed(['curl', '-K', self.curl_config, self.server.url()], stdout=listing)
        with open(listing) as f:
            listed = len(f.read().split())
        if listed < len(self.names) - 2 * BIG_FOLDER_COUNT:  # vsftpd leaves the hidden ones out
            raise BenchError('curl listed only %d files' % listed)
        self.check('curl')
        return sample

    def whole_run(self):
        """A whole run into the folder, for its peak memory."""
        self.fill()
        sample = timed([self.relayon, '-force', '-continue', self.task], env=self.env,
                       stdout=os.path.join(self.work, 'big-folder-output.txt'))
        self.check('the run', ('AppSetup-4.7.0312.exe', 'AppSetup-4.7.0312.md5', 'AppSetup-4.7.0312.sha256'))
        return sample

    def stop(self):
        self.server.stop()


# --- measurements ------------------------------------------------------------

class ResumeRow:
    """Times of the cut upload and the bytes it sent in all over the
    file's size."""

    def __init__(self, name, target):
        self.name, self.target = name, target
        self.ours, self.ratios = [], []

    def add(self, sample, ratio):
        self.ours.append(sample)
        self.ratios.append(ratio)


class Row:
    def __init__(self, name, peer, target):
        self.name, self.peer, self.target = name, peer, target
        self.ours, self.theirs = [], []

    def add(self, ours, theirs):
        self.ours.append(ours)
        self.theirs.append(theirs)

    def ratio(self):
        return statistics.median(a.seconds / b.seconds for a, b in zip(self.ours, self.theirs))

    def ratio_of_minimums(self):
        return min(a.seconds for a in self.ours) / min(b.seconds for b in self.theirs)


def side_by_side(round_no, ours, theirs):
    """Runs both, the one first in even rounds and the other in odd ones."""
    if round_no % 2 == 0:
        a = ours()
        b = theirs()
    else:
        b = theirs()
        a = ours()
    return a, b


class Bench:
    def __init__(self, args, work):
        self.args = args
        self.work = work
        self.relayon = os.path.abspath(args.relayon)
        self.step = os.path.abspath(args.step_bench)
        self.size = args.size_mib * MIB
        self.data = os.path.join(work, 'data')
        self.setup = os.path.join(self.data, 'AppSetup.exe')
        self.copy_dir = os.path.join(work, 'copy')
        self.targets = [os.path.join(work, 'target1'), os.path.join(work, 'target2')]
        for folder in [self.data, self.copy_dir] + self.targets:
            os.makedirs(folder)
        self.servers = {}
        self.big = None
        self.env = self.relayon_env()

    def relayon_env(self):
        home = os.path.join(self.work, 'home')
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, '.config'), LANG='C.UTF-8')
        for name in ('LANGUAGE', 'LC_ALL', 'DISPLAY', 'WAYLAND_DISPLAY', 'QT_QPA_PLATFORM'):
            env.pop(name, None)
        return env

    def prepare(self):
        print('Preparing: a vsftpd with a folder of %d files ...' % (len(BIG_FOLDER_SHAPES) * BIG_FOLDER_COUNT),
              flush=True)
        self.big = BigFolder(self.work, self.relayon, self.step, self.env)
        if self.args.big_folder_only:
            return
        print('Preparing: %d MiB of random data, certificates, two vsftpd servers, sshd ...' % self.args.size_mib,
              flush=True)
        make_random_file(self.setup, self.size)
        shutil.copyfile(VERSION_EXE, os.path.join(self.data, 'App.exe'))
        self.ca, crt, key = make_pki(os.path.join(self.work, 'pki'))
        config = os.path.join(self.env['XDG_CONFIG_HOME'], 'relayon')
        os.makedirs(config)
        with open(os.path.join(config, 'certfiles.cfg'), 'w') as f:
            f.write('[certificate]\nRootCertFile=%s\n' % self.ca)
        self.servers['plain'] = FtpServer(os.path.join(self.work, 'ftp-plain'))
        self.servers['tls'] = FtpServer(os.path.join(self.work, 'ftp-tls'), tls=(crt, key))
        self.servers['sftp'] = SftpServer(os.path.join(self.work, 'sftp'))
        self.task = self.write_task()

    def write_task(self):
        server = self.servers['plain']
        lines = [
            '[Global]',
            'VersionFile=%s' % os.path.join(self.data, 'App.exe'),
            'SetupFile=%s' % self.setup,
            'Prefix=app', 'VersionInfoFile=', 'VersionLevel=4', 'KeepVersion=1',
            'CreateMd5=1', 'CreatePgp=0',
            'FtpCount=1', 'FileCount=0', 'DirCount=2', 'FtpTargetCount=1', 'WWWTargetCount=0',
            '', '[Ftp000]', 'ID=0', 'Host=127.0.0.1', 'Port=%d' % server.port, 'Username=anonymous',
            'Password=%s' % enciphered_password(FTP_PASSWORD), 'Directory=%s' % server.remote_dir,
            'UseFTPS=0', 'Passive=1',
        ]
        for i, target in enumerate(self.targets):
            lines += ['', '[Directory%03d]' % i, 'Name=%s' % target, 'Levelinfo=0']
        lines += ['', '[FtpTarget000]', 'FtpConnection=0', 'Name=', 'Levelinfo=0']
        path = os.path.join(self.work, 'release.rlt')
        with open(path, 'w') as f:
            f.write('\r\n'.join(lines) + '\r\n')
        return path

    # Each measurement starts from the same state: outputs of earlier rounds
    # removed and written back, the source in the page cache.

    def checksum_ours(self):
        warm(self.setup)
        out = os.path.join(self.work, 'digests.txt')
        sample = timed([self.step, 'checksum', self.setup], stdout=out)
        with open(out) as f:
            self.our_digests = f.read().split()
        return sample

    def checksum_coreutils(self):
        warm(self.setup)
        md5_out, sha_out = (os.path.join(self.work, n) for n in ('md5sum.txt', 'sha256sum.txt'))
        md5 = timed(['md5sum', self.setup], stdout=md5_out)
        sha256 = timed(['sha256sum', self.setup], stdout=sha_out)
        digests = []
        for path in (md5_out, sha_out):
            with open(path) as f:
                digests.append(f.read().split()[0])
        if digests != self.our_digests:
            raise BenchError('digests differ: relayon %s, coreutils %s' % (self.our_digests, digests))
        return md5.then(sha256)

    def checksum_openssl(self):
        warm(self.setup)
        md5 = timed(['openssl', 'dgst', '-md5', self.setup])
        warm(self.setup)
        sha256 = timed(['openssl', 'dgst', '-sha256', self.setup])
        return max(md5, sha256, key=lambda sample: sample.seconds)

    def copy(self, argv):
        remove_files(self.copy_dir)
        settle()
        warm(self.setup)
        sample = timed(argv)
        if os.path.getsize(os.path.join(self.copy_dir, 'AppSetup.exe')) != self.size:
            raise BenchError('incomplete copy by %s' % argv[0])
        remove_files(self.copy_dir)
        return sample

    def upload(self, kind, argv):
        server = self.servers[kind]
        server.clear()
        settle()
        warm(self.setup)
        sample = timed(argv)
        if os.path.getsize(os.path.join(server.upload_dir, 'AppSetup.exe')) != self.size:
            raise BenchError('incomplete upload by %s' % os.path.basename(argv[0]))
        server.clear()
        return sample

    def upload_ours(self, kind):
        server = self.servers[kind]
        return self.upload(kind, [self.step, 'upload', '127.0.0.1', str(server.port),
                                  'explicit' if kind == 'tls' else 'none', server.remote_dir, self.setup,
                                  self.ca])

    def upload_curl(self, kind):
        server = self.servers[kind]
        tls = ['--ssl-reqd', '--cacert', self.ca] if kind == 'tls' else []
        return self.upload(kind, ['curl', '-sS', '--user', 'anonymous:' + FTP_PASSWORD.decode()] + tls
                           + ['-T', self.setup, server.url()])

    def sftp_ours(self):
        server = self.servers['sftp']
        return self.upload('sftp', [self.step, 'sftp-upload', '127.0.0.1', str(server.port), server.user, server.key,
                                    server.known_hosts, server.upload_dir, self.setup])

    def sftp_openssh(self, put='put -f'):
        server = self.servers['sftp']
        batch = os.path.join(self.work, 'sftp-batch')
        with open(batch, 'w') as f:
            f.write('%s %s %s/\n' % (put, self.setup, server.upload_dir))
        return self.upload('sftp', ['sftp', '-q', '-F', '/dev/null', '-P', str(server.port), '-i', server.key,
                                    '-o', 'IdentitiesOnly=yes', '-o', 'StrictHostKeyChecking=yes',
                                    '-o', 'UserKnownHostsFile=' + server.known_hosts,
                                    '-o', 'GlobalKnownHostsFile=/dev/null', '-b', batch,
                                    '%s@127.0.0.1' % server.user])

    def upload_cut(self):
        """The FTP step through a proxy that cuts it at 90 %."""
        server = self.servers['plain']
        proxy = FaultProxy(self.work, server.port, self.size * 9 // 10)
        try:
            sample = self.upload('plain', [self.step, 'upload', '127.0.0.1', str(proxy.port), 'none',
                                           server.remote_dir, self.setup])
            return sample, proxy.uploaded() / self.size
        finally:
            proxy.stop()

    def remove_release(self):
        for name in os.listdir(self.data):
            if name not in ('App.exe', 'AppSetup.exe'):
                os.remove(os.path.join(self.data, name))
        for target in self.targets:
            remove_files(target)
        self.servers['plain'].clear()

    def clear_release(self):
        self.remove_release()
        settle()
        warm(self.setup)

    def release_files(self):
        """Every file the run publishes, with its size, in every place."""
        places = [self.data] + self.targets + [self.servers['plain'].upload_dir]
        found = {}
        for place in places:
            for name in sorted(os.listdir(place)):
                if name not in ('App.exe', 'AppSetup.exe', 'release.log'):
                    found.setdefault(name, []).append(os.path.getsize(os.path.join(place, name)))
        return found

    def whole_ours(self):
        self.clear_release()
        sample = timed([self.relayon, '-force', '-continue', self.task], env=self.env,
                       stdout=os.path.join(self.work, 'relayon-output.txt'))
        if self.release_name is None:
            versioned = [n for n in os.listdir(self.data) if re.match(r'AppSetup-.+\.exe$', n)]
            if len(versioned) != 1:
                raise BenchError('no versioned copy: %s' % os.listdir(self.data))
            self.release_name = versioned[0]
            self.published = self.release_files()
        elif self.release_files() != self.published:
            raise BenchError('the run published %s, before %s' % (self.release_files(), self.published))
        self.remove_release()
        return sample

    def whole_script(self):
        self.clear_release()
        release = os.path.join(self.data, self.release_name)
        sample = timed(['/bin/sh', RELEASE_BY_HAND, self.setup, release] + self.targets
                       + [self.servers['plain'].url()])
        if {n: len(s) for n, s in self.release_files().items()} != {n: len(s) for n, s in self.published.items()}:
            raise BenchError('the script published %s, relayon %s' % (self.release_files(), self.published))
        self.remove_release()
        return sample

    def measure(self):
        rows = {
            'md5sum': Row('Checksums (MD5 + SHA-256), warm cache', 'md5sum; sha256sum', 0.65),
            'openssl': Row('Checksums (MD5 + SHA-256), warm cache', 'slower openssl dgst', 1.15),
            'copy': Row('Local copy', 'cp -p', 1.05),
            'copy_flushed': Row('Local copy, on the disk when done', 'cp -p; sync FILE', 1.05),
            'plain': Row('FTP upload, plain', 'curl -T', 1.10),
            'tls': Row('FTP upload, explicit TLS', 'curl -T --ssl-reqd', 1.10),
            'sftp': Row('SFTP upload, key login', 'sftp -b (put -f)', 1.05),
            'sftp_unflushed': Row('SFTP upload, key login', 'sftp -b (put, no flush)', 1.15),
            'whole': Row('Whole run (2 folders, 1 FTP target)', 'cp, md5sum, sha256sum, curl', 0.75),
        }
        resumed = ResumeRow('FTP upload cut at 90 %, resumed', 1.15)
        big = Row('FTP listing and clean-up, 10,000 files', 'curl --list-only, the same DELEs', 1.5)
        big_runs = []
        if self.args.big_folder_only:
            for r in range(self.args.runs):
                print('Round %d of %d ...' % (r + 1, self.args.runs), flush=True)
                big.add(*side_by_side(r, self.big.cleanup_ours, self.big.cleanup_curl))
                big_runs.append(self.big.whole_run())
            return [big], None, big_runs
        self.release_name = None
        # One untimed run first: it names the versioned copy for the script
        # and shows that the run publishes what it should.
        self.whole_ours()
        copy_dest = os.path.join(self.copy_dir, 'AppSetup.exe')
        for r in range(self.args.runs):
            print('Round %d of %d ...' % (r + 1, self.args.runs), flush=True)
            # The checksum step twice, once beside each peer.
            rows['md5sum'].add(*side_by_side(r, self.checksum_ours, self.checksum_coreutils))
            rows['openssl'].add(*side_by_side(r, self.checksum_ours, self.checksum_openssl))
            rows['copy'].add(*side_by_side(r, lambda: self.copy([self.step, 'copy', self.setup, copy_dest]),
                                           lambda: self.copy(['cp', '-p', self.setup, copy_dest])))
            rows['copy_flushed'].add(*side_by_side(
                r, lambda: self.copy([self.step, 'copy', self.setup, copy_dest]),
                lambda: self.copy(['/bin/sh', '-c', 'cp -p "$1" "$2" && sync "$2"', 'cp', self.setup, copy_dest])))
            for kind in ('plain', 'tls'):
                rows[kind].add(*side_by_side(r, lambda: self.upload_ours(kind), lambda: self.upload_curl(kind)))
            rows['sftp'].add(*side_by_side(r, self.sftp_ours, self.sftp_openssh))
            rows['sftp_unflushed'].add(*side_by_side(r, self.sftp_ours, lambda: self.sftp_openssh('put')))
            rows['whole'].add(*side_by_side(r, self.whole_ours, self.whole_script))
            resumed.add(*self.upload_cut())
            big.add(*side_by_side(r, self.big.cleanup_ours, self.big.cleanup_curl))
            big_runs.append(self.big.whole_run())
        return list(rows.values()) + [big], resumed, big_runs

    def stop(self):
        for server in self.servers.values():
            server.stop()
        if self.big:
            self.big.stop()


# --- report ------------------------------------------------------------------

def tool_version(argv):
    try:
        out = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, check=False).stdout
        return out.decode(errors='replace').splitlines()[0].strip()
    except (OSError, IndexError):
        return '?'


def machine_text(work):
    cpu = '?'
    with open('/proc/cpuinfo') as f:
        for line in f:
            if line.startswith('model name'):
                cpu = line.split(':', 1)[1].strip()
                break
    memory = os.sysconf('SC_PAGE_SIZE') * os.sysconf('SC_PHYS_PAGES') / 2**30
    fs = subprocess.run(['stat', '-f', '-c', '%T', work], stdout=subprocess.PIPE, check=False).stdout.decode().strip()
    return ('%s, %d cores, %.0f GiB RAM, Linux %s, %s file system; %s; %s; %s; %s' % (
        cpu, os.cpu_count(), memory, platform.release(), fs, tool_version(['openssl', 'version']),
        ' '.join(tool_version(['curl', '--version']).split()[:2]), tool_version(['md5sum', '--version']),
        tool_version(['ssh', '-V']).split(',')[0]))


def seconds_text(samples):
    values = [sample.seconds for sample in samples]
    return '%.2f / %.2f' % (min(values), statistics.median(values))


def cpu_text(row):
    return '%.2f / %.2f' % (statistics.median(s.cpu for s in row.ours), statistics.median(s.cpu for s in row.theirs))


def resume_line(row):
    """The cut upload in the table's columns: the bytes sent over the
    file's size stand where the others have the ratio of times."""
    ratio = statistics.median(row.ratios)
    return ('| %s | %s | bytes sent in all / file size | | %.3f (max %.3f) | %.2f | <= %.2f | %s |' % (
        row.name, seconds_text(row.ours), ratio, max(row.ratios), statistics.median(s.cpu for s in row.ours),
        row.target, 'met' if max(row.ratios) <= row.target else 'MISSED'))


def row_line(row):
    ratio = row.ratio()
    return '| %s | %s | %s | %s | %.2f (%.2f) | %s | <= %.2f | %s |' % (
        row.name, seconds_text(row.ours), row.peer, seconds_text(row.theirs), ratio,
        row.ratio_of_minimums(), cpu_text(row), row.target, 'met' if ratio <= row.target else 'MISSED')


def peak_line(name, ours, peer, theirs):
    """A peak resident set in MiB against the 96 MiB goal of a run."""
    return '| %s | %.1f MiB | %s | %s | | | <= 96 MiB | %s |' % (
        name, ours, peer, '%.1f MiB' % theirs if theirs is not None else '', 'met' if ours <= 96 else 'MISSED')


def big_folder_lines(big, big_runs):
    return [row_line(big), peak_line('Peak memory of a run into the 10,000-file folder',
                                     max(s.peak_kib for s in big_runs) / 1024, '', None)]


def table(rows, resumed, big_runs, size_mib, runs):
    header = ['| %d MiB, %d rounds | Relayon s, min / median | Peer | Peer s, min / median '
              '| Ratio, median of rounds (of minimums) | CPU s, Relayon / peer | Target | |' % (size_mib, runs),
              '|---|---|---|---|---|---|---|---|']
    *steps, big = rows
    if resumed is None:  # --big-folder-only
        return '\n'.join(header + big_folder_lines(big, big_runs))
    lines = header + [row_line(row) for row in steps]
    lines.append(resume_line(resumed))
    whole = steps[-1]
    lines.append(peak_line('Peak memory of the whole run', max(s.peak_kib for s in whole.ours) / 1024,
                           'the script (its largest process)', max(s.peak_kib for s in whole.theirs) / 1024))
    return '\n'.join(lines + big_folder_lines(big, big_runs))


def load_text():
    with open('/proc/loadavg') as f:
        return ' '.join(f.read().split()[:3])


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument('--relayon', required=True, help='the relayon executable')
    p.add_argument('--step-bench', required=True, help='the relayon_step_bench driver')
    p.add_argument('--runs', type=int, default=7, help='rounds of every row (default 7)')
    p.add_argument('--size-mib', type=int, default=1024, help='size of the release file (default 1024)')
    p.add_argument('--big-folder-only', action='store_true',
                   help='only the rows of the 10,000-file server folder')
    p.add_argument('--tmp', default=None, help='folder for the data (default: the system temporary folder)')
    args = p.parse_args()
    for tool in ('md5sum', 'sha256sum', 'openssl', 'curl', 'cp', 'sync', 'ssh-keygen', 'sftp', SSHD, TIME):
        if not shutil.which(tool):
            sys.exit('%s is missing' % tool)

    def on_signal(signum, frame):
        raise SystemExit(128 + signum)
    signal.signal(signal.SIGTERM, on_signal)

    work = tempfile.mkdtemp(prefix='relayon-bench-', dir=args.tmp)
    bench = Bench(args, work)
    try:
        bench.prepare()
        load_before = load_text()
        rows, resumed, big_runs = bench.measure()
        load_after = load_text()
        machine = machine_text(work)
    except BenchError as e:
        sys.exit('bench: %s' % e)
    finally:
        bench.stop()
        shutil.rmtree(work, ignore_errors=True)
    print()
    print('Machine: ' + machine)
    print('Load average before / after: %s / %s' % (load_before, load_after))
    print()
    print(table(rows, resumed, big_runs, args.size_mib, args.runs))


if __name__ == '__main__':
    main()
