#!/usr/bin/python3
"""Runs Debian's ProFTPD (with mod_tls) for the tests from a private folder
that fetch_proftpd.sh unpacked it into: as an installed package it would
replace vsftpd. Writes a configuration of its own into a work folder, starts
ProFTPD in the foreground on a loopback port and stops it, with every session
process it forked, when told to.

Clients log in as --user with --password (from a password file of its own,
no system account). Started as root, each session is locked into the root
(it is "/" for the client) and runs as the user "ftp"; started by another
user, sessions run as that user and the client sees the root under its real
path. The root's sub-folder "pub" (--upload-dir) is where the tests write.

mod_tls keeps its defaults, as most installations do: data connections must
resume a TLS session of their control connection (no NoSessionReuseRequired).

Prints "READY <port> <upload folder as the client names it>" on stdout once
ProFTPD listens, or "UNAVAILABLE <reason>" and exits with status 3 when this
machine cannot run it.

By hand (as root):
  tests/servers/fetch_proftpd.sh build/fixtures/proftpd
  /usr/bin/python3 tests/servers/proftpd_server.py --proftpd-dir build/fixtures/proftpd \\
      --root /tmp/pro --port 2121 --tls explicit --cert server.crt --key server.key
"""

import argparse
import glob
import grp
import os
import subprocess
import sys
import tempfile
import time

# The parts that do not depend on the server come from the vsftpd runner,
# without leaving compiled files in the source tree.
sys.dont_write_bytecode = True
from vsftpd_server import (Supervisor, free_port, listening, prepare_root, serve, session_account,  # noqa: E402
                           take_signals, unavailable)

TLS_PROTOCOLS = {'any': 'TLSv1.2 TLSv1.3', '1.2': 'TLSv1.2', '1.3': 'TLSv1.3'}


def parse_args():
    p = argparse.ArgumentParser(description=__doc__,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument('--proftpd-dir', required=True, help='where fetch_proftpd.sh unpacked ProFTPD')
    p.add_argument('--root', required=True, help='folder the login starts in')
    p.add_argument('--upload-dir', default='pub', help='writable sub-folder of the root')
    p.add_argument('--user', default='relayon')
    p.add_argument('--password', default='relayon')
    p.add_argument('--host', default='127.0.0.1', help='127.0.0.1 or ::1')
    p.add_argument('--port', type=int, default=0, help='0 picks a free port')
    p.add_argument('--tls', choices=('none', 'explicit', 'implicit'), default='none')
    p.add_argument('--tls-version', choices=tuple(TLS_PROTOCOLS), default='any',
                   help='the only TLS version the server speaks (any: 1.2 and 1.3)')
    p.add_argument('--cert', help='server certificate (PEM)')
    p.add_argument('--key', help='server private key (PEM)')
    p.add_argument('--ca', help='certificates that client certificates must chain to')
    p.add_argument('--require-client-cert', action='store_true')
    p.add_argument('--passive-ports', help='range for PASV/EPSV, e.g. 60000-60099')
    p.add_argument('--workdir', help='for proftpd.conf and its state (default: a temporary folder)')
    p.add_argument('--log', help='log commands, TLS and server messages into this file')
    p.add_argument('--exit-on-stdin-eof', action='store_true',
                   help='stop when stdin closes (so a crashed test leaves no server behind)')
    args = p.parse_args()
    if args.tls != 'none' and not (args.cert and args.key):
        p.error('--tls needs --cert and --key')
    if args.require_client_cert and not (args.ca and args.tls != 'none'):
        p.error('--require-client-cert needs --tls and --ca')
    return args


class Installation:
    """The unpacked packages: the program, its modules and the libraries
    this machine did not have."""

    def __init__(self, folder):
        self.folder = os.path.abspath(folder)
        self.binary = os.path.join(self.folder, 'usr/sbin/proftpd')
        self.modules = os.path.join(self.folder, 'usr/lib/proftpd')
        if not os.access(self.binary, os.X_OK) or not os.path.isfile(os.path.join(self.modules, 'mod_tls.so')):
            unavailable('ProFTPD is not unpacked in %s (make deps, or tests/servers/fetch_proftpd.sh %s)'
                        % (self.folder, self.folder))

    def environment(self):
        env = dict(os.environ)
        libraries = [d for pattern in ('usr/lib/*-linux-gnu', 'lib/*-linux-gnu')
                     for d in glob.glob(os.path.join(self.folder, pattern))]
        if env.get('LD_LIBRARY_PATH'):
            libraries.append(env['LD_LIBRARY_PATH'])
        env['LD_LIBRARY_PATH'] = ':'.join(libraries)
        # The sanitizers of a test build must not reach into the server.
        env.pop('LD_PRELOAD', None)
        return env


def open_path_to(root):
    """ProFTPD looks for the home folder with the session's rights before it
    locks the session in: the folders above it (a test's private temporary
    folder) must let others pass through, though not list them."""
    folder = os.path.dirname(root)
    while folder != os.path.dirname(folder):
        info = os.stat(folder)
        if info.st_uid == os.geteuid() and not info.st_mode & 0o001:
            os.chmod(folder, (info.st_mode & 0o7777) | 0o011)
        folder = os.path.dirname(folder)


def password_hash(password):
    result = subprocess.run(['openssl', 'passwd', '-6', '-stdin'], input=password.encode(),
                            capture_output=True, check=False)
    if result.returncode != 0:
        unavailable('openssl cannot hash the password: %s' % result.stderr.decode(errors='replace'))
    return result.stdout.decode().strip()


def write_accounts(args, root, workdir, account):
    users = os.path.join(workdir, 'passwd')
    groups = os.path.join(workdir, 'group')
    with open(users, 'w') as f:
        f.write('%s:%s:%d:%d::%s:/bin/false\n'
                % (args.user, password_hash(args.password), account.pw_uid, account.pw_gid, root))
    with open(groups, 'w') as f:
        f.write('relayon:x:%d:\n' % account.pw_gid)
    # ProFTPD refuses password files that others can read.
    os.chmod(users, 0o600)
    os.chmod(groups, 0o600)
    return users, groups


def write_config(path, args, installation, root, port, workdir, account):
    users, groups = write_accounts(args, root, workdir, account)
    log = os.path.abspath(args.log) if args.log else os.path.join(workdir, 'proftpd.log')
    lines = [
        'ServerType standalone',
        'ServerName "Relayon test server"',
        'ServerIdent on "Relayon test server (ProFTPD) ready."',
        'SocketBindTight on',
        'DefaultAddress ' + args.host,
        'UseIPv6 ' + ('on' if ':' in args.host else 'off'),
        'Port %d' % port,
        'PidFile ' + os.path.join(workdir, 'proftpd.pid'),
        'ScoreboardFile ' + os.path.join(workdir, 'proftpd.scoreboard'),
        'DelayTable none',
        # Its own control socket, so that servers of tests running side by
        # side do not meet there.
        'ControlsEngine off',
        'ControlsSocket ' + os.path.join(workdir, 'proftpd.sock'),
        'WtmpLog off',
        'UseReverseDNS off',
        'TransferLog none',
        'SystemLog ' + log,
        'LogFormat commands "%t %a %m %J -> %s"',
        'ExtendedLog %s ALL commands' % log,
        'AuthOrder mod_auth_file.c',
        'AuthUserFile ' + users,
        'AuthGroupFile ' + groups,
        'RequireValidShell off',
        'UseFtpUsers off',
        'AllowOverwrite on',
        'AllowStoreRestart on',
        'AllowRetrieveRestart on',
        'Umask 022',
        'MaxLoginAttempts 100',
        'ModulePath ' + installation.modules,
    ]
    # The account sessions run as; a server not started by root can only
    # stay what it is, and cannot lock sessions in.
    lines += ['User ' + account.pw_name, 'Group ' + grp.getgrgid(account.pw_gid).gr_name]
    if os.geteuid() == 0:
        lines.append('DefaultRoot ~')
    if args.passive_ports:
        first, _, last = args.passive_ports.partition('-')
        lines.append('PassivePorts %s %s' % (first, last or first))
    if args.tls != 'none':
        options = ['UseImplicitSSL'] if args.tls == 'implicit' else []
        lines += [
            'LoadModule mod_tls.c',
            'TLSEngine on',
            'TLSLog ' + log,
            'TLSProtocol ' + TLS_PROTOCOLS[args.tls_version],
            'TLSRSACertificateFile ' + os.path.abspath(args.cert),
            'TLSRSACertificateKeyFile ' + os.path.abspath(args.key),
            'TLSRequired on',
        ]
        if options:
            lines.append('TLSOptions ' + ' '.join(options))
        if args.ca:
            lines.append('TLSCACertificateFile ' + os.path.abspath(args.ca))
        lines.append('TLSVerifyClient ' + ('on' if args.require_client_cert else 'off'))
    with open(path, 'w') as f:
        f.write('\n'.join(lines) + '\n')
    os.chmod(path, 0o600)


def start_listening(args, installation, root, workdir, account):
    """Starts ProFTPD; with --port 0 another port is tried when the one
    picked was taken by someone else in the meantime."""
    attempts = 5 if args.port == 0 else 1
    config = os.path.join(workdir, 'proftpd.conf')
    for _ in range(attempts):
        port = args.port or free_port(args.host)
        write_config(config, args, installation, root, port, workdir, account)
        proftpd = Supervisor([installation.binary, '--nodaemon', '--config', config],
                             installation.environment())
        proftpd.start()
        deadline = time.monotonic() + 15
        while proftpd.running() and time.monotonic() < deadline:
            if listening(args.host, port):
                return proftpd, port
            time.sleep(0.05)
        proftpd.stop()
    sys.exit('ProFTPD did not start listening (see its messages above)')


def main():
    args = parse_args()
    installation = Installation(args.proftpd_dir)
    account = session_account()
    root = prepare_root(args, account)
    if os.geteuid() == 0:
        open_path_to(root)
    workdir = os.path.abspath(args.workdir or tempfile.mkdtemp(prefix='relayon-proftpd-'))
    os.makedirs(workdir, exist_ok=True)
    take_signals()
    proftpd, port = start_listening(args, installation, root, workdir, account)
    serve(proftpd, port, args, root, workdir)


if __name__ == '__main__':
    main()
