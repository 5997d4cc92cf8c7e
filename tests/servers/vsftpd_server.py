#!/usr/bin/python3
"""Runs Debian's vsftpd for the tests: writes a configuration of its own into
a work folder, starts vsftpd in the foreground on a loopback port and stops
it, with every session process it forked, when told to.

Clients log in as "anonymous" (any password). vsftpd refuses to serve an
anonymous root the session can write to, so the root given with --root is
made read-only and its sub-folder "pub" (--upload-dir) is the writable place
where uploads, new folders, deletions and renames happen.

Started as root, vsftpd works as in production: each session is locked into
the root (it is "/" for the client) and runs as the user "ftp". Started by
another user, vsftpd runs as that user without locking sessions in, and the
client sees the root under its real path.

Prints "READY <port> <upload folder as the client names it>" on stdout once
vsftpd listens, or "UNAVAILABLE <reason>" and exits with status 3 when this
machine cannot run vsftpd.

By hand (as root):
  /usr/bin/python3 tests/servers/vsftpd_server.py --root /tmp/vs --port 2121 \
      --tls explicit --cert server.crt --key server.key
"""

import argparse
import ctypes
import os
import pwd
import select
import shutil
import signal
import socket
import sys
import tempfile
import time

EXIT_UNAVAILABLE = 3
PR_SET_CHILD_SUBREAPER = 36
TCP_LISTEN = '0A'


def unavailable(reason):
    print('UNAVAILABLE %s' % reason, flush=True)
    sys.exit(EXIT_UNAVAILABLE)


def parse_args():
    p = argparse.ArgumentParser(description=__doc__,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument('--root', required=True, help='anonymous root (made read-only)')
    p.add_argument('--upload-dir', default='pub', help='writable sub-folder of the root')
    p.add_argument('--host', default='127.0.0.1', help='127.0.0.1 or ::1')
    p.add_argument('--port', type=int, default=0, help='0 picks a free port')
    p.add_argument('--tls', choices=('none', 'explicit', 'implicit'), default='none')
    p.add_argument('--cert', help='server certificate (PEM)')
    p.add_argument('--key', help='server private key (PEM)')
    p.add_argument('--ca', help='certificates that client certificates must chain to')
    p.add_argument('--require-client-cert', action='store_true')
    p.add_argument('--tls-version', choices=('any', '1.2', '1.3'), default='any',
                   help='the only TLS version the server speaks (any: 1.2 and 1.3)')
    p.add_argument('--passive-ports', help='range for PASV/EPSV, e.g. 60000-60099')
    p.add_argument('--workdir', help='for vsftpd.conf and the log (default: a temporary folder)')
    p.add_argument('--log', help='log the FTP protocol (and TLS errors) into this file')
    p.add_argument('--exit-on-stdin-eof', action='store_true',
                   help='stop when stdin closes (so a crashed test leaves no server behind)')
    args = p.parse_args()
    if args.tls != 'none' and not (args.cert and args.key):
        p.error('--tls needs --cert and --key')
    if args.require_client_cert and not (args.ca and args.tls != 'none'):
        p.error('--require-client-cert needs --tls and --ca')
    return args


def find_vsftpd():
    binary = shutil.which('vsftpd') or '/usr/sbin/vsftpd'
    if not os.access(binary, os.X_OK):
        unavailable('vsftpd is not installed (Debian package vsftpd)')
    return binary


def session_account():
    if os.geteuid() != 0:
        return pwd.getpwuid(os.geteuid())
    # The account anonymous sessions run as; Debian's package creates "ftp".
    for name in ('ftp', 'nobody'):
        try:
            return pwd.getpwnam(name)
        except KeyError:
            pass
    unavailable('neither the user "ftp" nor "nobody" exists')


def prepare_root(args, account):
    root = os.path.abspath(args.root)
    upload = os.path.join(root, args.upload_dir)
    os.makedirs(upload, exist_ok=True)
    if os.geteuid() == 0:
        os.chown(root, 0, 0)
        os.chown(upload, account.pw_uid, account.pw_gid)
    os.chmod(root, 0o755)
    os.chmod(upload, 0o755)
    return root


def remote_upload_dir(args, root):
    if os.geteuid() == 0:
        return '/' + args.upload_dir
    return os.path.join(root, args.upload_dir)


def free_port(host):
    family = socket.AF_INET6 if ':' in host else socket.AF_INET
    with socket.socket(family, socket.SOCK_STREAM) as s:
        s.bind((host, 0))
        return s.getsockname()[1]


def write_config(path, args, root, port, workdir, account):
    empty = os.path.join(workdir, 'empty')
    os.makedirs(empty, exist_ok=True)
    os.chmod(empty, 0o755)
    lines = [
        'background=NO',
        'anonymous_enable=YES',
        'local_enable=NO',
        'no_anon_password=NO',
        'write_enable=YES',
        'anon_upload_enable=YES',
        'anon_mkdir_write_enable=YES',
        'anon_other_write_enable=YES',
        'anon_world_readable_only=NO',
        'anon_umask=022',
        'anon_root=' + root,
        'secure_chroot_dir=' + empty,
        'seccomp_sandbox=NO',
        'isolate=NO',
        'isolate_network=NO',
        'syslog_enable=NO',
        'dirmessage_enable=NO',
        'connect_from_port_20=NO',
        'pasv_enable=YES',
        'port_enable=YES',
        'mdtm_write=YES',
        'delay_failed_login=0',
        'ftpd_banner=Relayon test server (vsftpd) ready.',
    ]
    if os.geteuid() == 0:
        lines += ['ftp_username=' + account.pw_name, 'nopriv_user=' + account.pw_name]
    else:
        lines.append('run_as_launching_user=YES')
    if ':' in args.host:
        lines += ['listen=NO', 'listen_ipv6=YES', 'listen_address6=' + args.host]
    else:
        lines += ['listen=YES', 'listen_ipv6=NO', 'listen_address=' + args.host]
    lines.append('listen_port=%d' % port)
    if args.passive_ports:
        first, _, last = args.passive_ports.partition('-')
        lines += ['pasv_min_port=' + first, 'pasv_max_port=' + (last or first)]
    if args.log:
        lines += ['xferlog_enable=YES', 'xferlog_std_format=NO', 'log_ftp_protocol=YES',
                  'vsftpd_log_file=' + os.path.abspath(args.log)]
    else:
        lines.append('xferlog_enable=NO')
    if args.tls != 'none':
        lines += [
            'ssl_enable=YES',
            'rsa_cert_file=' + os.path.abspath(args.cert),
            'rsa_private_key_file=' + os.path.abspath(args.key),
            'allow_anon_ssl=YES',
            'force_anon_logins_ssl=YES',
            'force_anon_data_ssl=YES',
            'require_ssl_reuse=YES',
            'ssl_sslv2=NO',
            'ssl_sslv3=NO',
            'ssl_tlsv1=YES',
            'ssl_ciphers=HIGH',
            'implicit_ssl=' + ('YES' if args.tls == 'implicit' else 'NO'),
        ]
        if args.log:
            lines.append('debug_ssl=YES')
        if args.ca:
            lines.append('ca_certs_file=' + os.path.abspath(args.ca))
        if args.require_client_cert:
            lines += ['ssl_request_cert=YES', 'require_cert=YES', 'validate_cert=YES']
    with open(path, 'w') as f:
        f.write('\n'.join(lines) + '\n')
    os.chmod(path, 0o600)


def openssl_environment(args, workdir):
    """vsftpd has no switch for the TLS version: an OpenSSL configuration of
    its own bounds what its library offers."""
    env = dict(os.environ)
    if args.tls == 'none' or args.tls_version == 'any':
        return env
    version = 'TLSv' + args.tls_version
    path = os.path.join(workdir, 'openssl.cnf')
    with open(path, 'w') as f:
        f.write('openssl_conf = openssl_init\n'
                '[openssl_init]\n'
                'ssl_conf = ssl_sect\n'
                '[ssl_sect]\n'
                'system_default = system_default_sect\n'
                '[system_default_sect]\n'
                'MinProtocol = %s\n'
                'MaxProtocol = %s\n' % (version, version))
    env['OPENSSL_CONF'] = path
    return env


def listening(host, port):
    table = '/proc/net/tcp6' if ':' in host else '/proc/net/tcp'
    wanted = ':%04X' % port
    try:
        with open(table) as f:
            next(f)
            for row in f:
                fields = row.split()
                if fields[1].endswith(wanted) and fields[3] == TCP_LISTEN:
                    return True
    except OSError:
        pass
    return False


def children_of(pid):
    found = []
    for entry in os.listdir('/proc'):
        if not entry.isdigit():
            continue
        try:
            with open('/proc/%s/stat' % entry) as f:
                stat = f.read()
        except OSError:
            continue
        # The name in parentheses may hold blanks; the parent follows the state.
        fields = stat[stat.rfind(')') + 2:].split()
        if int(fields[1]) == pid:
            found.append(int(entry))
    return found


class Supervisor:
    """Starts a server (vsftpd, ProFTPD) and, as the sub-reaper of everything
    it forks (its sessions make sessions of their own), reaps and finally
    kills it all."""

    def __init__(self, argv, environment):
        self.argv = argv
        self.environment = environment
        self.pid = None
        self.status = None

    def start(self):
        self.status = None
        self.pid = os.posix_spawn(self.argv[0], self.argv, self.environment,
                                  file_actions=[(os.POSIX_SPAWN_OPEN, 0, os.devnull, os.O_RDONLY, 0),
                                                (os.POSIX_SPAWN_DUP2, 2, 1)])

    def reap(self):
        while True:
            try:
                pid, status = os.waitpid(-1, os.WNOHANG)
            except ChildProcessError:
                return
            if pid == 0:
                return
            if pid == self.pid:
                self.status = os.waitstatus_to_exitcode(status)

    def running(self):
        self.reap()
        return self.pid is not None and self.status is None

    def stop(self):
        if self.running():
            os.kill(self.pid, signal.SIGTERM)
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            self.reap()
            orphans = children_of(os.getpid())
            if not orphans:
                return
            for pid in orphans:
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            time.sleep(0.05)


def start_listening(args, binary, root, workdir, account):
    """Starts vsftpd; with --port 0 another port is tried when the one picked
    was taken by someone else in the meantime."""
    attempts = 5 if args.port == 0 else 1
    for _ in range(attempts):
        port = args.port or free_port(args.host)
        config = os.path.join(workdir, 'vsftpd.conf')
        write_config(config, args, root, port, workdir, account)
        vsftpd = Supervisor([binary, config], openssl_environment(args, workdir))
        vsftpd.start()
        deadline = time.monotonic() + 15
        while vsftpd.running() and time.monotonic() < deadline:
            if listening(args.host, port):
                return vsftpd, port
            time.sleep(0.05)
        vsftpd.stop()
    sys.exit('vsftpd did not start listening (see its messages above)')


def wait_until_stopped(vsftpd, watch_stdin):
    while vsftpd.running():
        if watch_stdin:
            ready, _, _ = select.select([sys.stdin], [], [], 0.5)
            if ready and not os.read(sys.stdin.fileno(), 4096):
                return
        else:
            time.sleep(0.5)


def take_signals():
    """Becomes the sub-reaper of everything the server forks, and turns the
    signals that end this script into an orderly stop."""
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)

    def on_signal(signum, frame):
        for other in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            signal.signal(other, signal.SIG_IGN)  # one clean-up is enough
        raise SystemExit(128 + signum)
    for signum in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(signum, on_signal)


def serve(server, port, args, root, workdir):
    """Says the server is ready, lets it run until told to stop, then stops
    it and exits with its status."""
    try:
        print('READY %d %s' % (port, remote_upload_dir(args, root)), flush=True)
        wait_until_stopped(server, args.exit_on_stdin_eof)
    finally:
        server.stop()
        if not args.workdir:
            shutil.rmtree(workdir, ignore_errors=True)
    sys.exit(server.status or 0)


def main():
    args = parse_args()
    binary = find_vsftpd()
    account = session_account()
    root = prepare_root(args, account)
    workdir = args.workdir or tempfile.mkdtemp(prefix='relayon-vsftpd-')
    os.makedirs(workdir, exist_ok=True)
    take_signals()
    vsftpd, port = start_listening(args, binary, root, workdir, account)
    serve(vsftpd, port, args, root, workdir)


if __name__ == '__main__':
    main()
