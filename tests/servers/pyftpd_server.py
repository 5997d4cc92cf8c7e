#!/usr/bin/python3
"""An FTP server for the tests, on pyftpdlib: plain, explicit or implicit TLS,
optionally requiring a client certificate, with faults that a client has to
survive (a dropped connection during an upload, refused data connections, a
slow reply, refused logins, refused commands, a full disk), digests of files
on demand (HASH, XSHA256, XSHA1, XMD5, XCRC) and a user who may not rename.

Prints "READY <port>" on stdout once it listens, or "UNAVAILABLE <reason>"
and exits with status 3 when this machine lacks what it needs.

By hand:
  /usr/bin/python3 tests/servers/pyftpd_server.py --root /tmp/ftp \
      --user alice --password secret --port 2121
"""

import argparse
import hashlib
import logging
import os
import socket
import struct
import sys
import threading
import zlib

EXIT_UNAVAILABLE = 3

# Commands that open a data connection: the ones a refused data connection hits.
DATA_COMMANDS = frozenset(('LIST', 'NLST', 'MLSD', 'RETR', 'STOR', 'APPE', 'STOU'))

# Every right pyftpdlib knows, MFMT ("T") included.
ALL_PERMISSIONS = 'elradfmwMT'

# The algorithms of HASH, strongest first, as its feature line names them.
HASH_ALGORITHMS = ('SHA-256', 'SHA-1', 'MD5', 'CRC32')
# The older commands that each compute one digest, and theirs.
DIGEST_COMMANDS = {'XSHA256': 'SHA-256', 'XSHA1': 'SHA-1', 'XMD5': 'MD5', 'XCRC': 'CRC32'}


def unavailable(reason):
    print('UNAVAILABLE %s' % reason, flush=True)
    sys.exit(EXIT_UNAVAILABLE)


def parse_args():
    p = argparse.ArgumentParser(description=__doc__,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument('--root', required=True, help='folder the login starts in')
    p.add_argument('--user', default='relayon')
    p.add_argument('--password', default='relayon')
    p.add_argument('--anonymous', action='store_true',
                   help='also accept USER anonymous (any password), same folder and rights')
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
    p.add_argument('--disable', action='append', default=[], metavar='CMD',
                   help='answer CMD with 500 and leave it out of FEAT (e.g. MLSD, MFMT)')
    p.add_argument('--hide', action='append', default=[], metavar='CMD',
                   help='carry out CMD but leave it out of FEAT (e.g. MFMT, SIZE)')
    p.add_argument('--drop-control-after-bytes', type=int, default=-1, metavar='N',
                   help='during the first STOR, once N bytes arrived, reset the control '
                        'and data connections; later STORs are not affected')
    p.add_argument('--data-425-count', type=int, default=0, metavar='K',
                   help='the first K data transfer commands get "425 Can\'t open data connection."')
    p.add_argument('--delay-reply', action='append', default=[], metavar='CMD:SECONDS',
                   help='delay the reply to the first use of CMD (BANNER: the greeting)')
    p.add_argument('--refuse-login', action='store_true', help='530 for every login')
    p.add_argument('--fail-reply', action='append', default=[], metavar='CMD:CODE[:COUNT]',
                   help='answer the first COUNT (default 1) uses of CMD with CODE instead of '
                        'carrying them out (e.g. STOR:550, DELE:550:2)')
    p.add_argument('--reply-text', metavar='TEXT',
                   help='the text of the greeting, of a refused login and of the replies of '
                        '--fail-reply, as a hostile server may word them (control characters too)')
    p.add_argument('--quota-bytes', type=int, default=-1, metavar='N',
                   help='the files below the root may take N bytes together; an upload '
                        'that goes beyond is cut with 552 and its partial file kept')
    p.add_argument('--digest', action='append', default=[], metavar='CMD',
                   choices=('HASH',) + tuple(DIGEST_COMMANDS),
                   help='compute digests of files by CMD and announce it in FEAT')
    p.add_argument('--no-rename', action='store_true',
                   help='the user may not rename (RNFR/RNTO get 550)')
    p.add_argument('--exit-on-stdin-eof', action='store_true',
                   help='stop when stdin closes (so a crashed test leaves no server behind)')
    p.add_argument('--verbose', action='store_true', help='log every command on stderr')
    args = p.parse_args()
    if args.tls != 'none' and not (args.cert and args.key):
        p.error('--tls needs --cert and --key')
    if args.require_client_cert and not args.ca:
        p.error('--require-client-cert needs --ca')
    return args


class Faults:
    """Fault injection shared by every connection of the server, so that a
    client that reconnects after a fault meets the server's later behaviour."""

    def __init__(self, args):
        self.drop_after = args.drop_control_after_bytes
        self.drop_armed = self.drop_after >= 0
        self.refusals_left = args.data_425_count
        self.delays = {}
        for item in args.delay_reply:
            cmd, _, seconds = item.partition(':')
            self.delays[cmd.strip().upper()] = float(seconds)
        self.failures = {}
        for item in args.fail_reply:
            fields = item.split(':')
            count = int(fields[2]) if len(fields) > 2 else 1
            self.failures[fields[0].strip().upper()] = [int(fields[1]), count]
        self.quota = args.quota_bytes
        self.reply_text = args.reply_text
        self.root = os.path.abspath(args.root)

    def take_drop(self, received):
        if self.drop_armed and received >= self.drop_after:
            self.drop_armed = False
            return True
        return False

    def stor_done(self):
        # Only the first STOR may be cut: one that ends below the limit uses
        # up the fault as well.
        self.drop_armed = False

    def take_refusal(self):
        if self.refusals_left > 0:
            self.refusals_left -= 1
            return True
        return False

    def take_delay(self, cmd):
        return self.delays.pop(cmd, 0.0)

    def take_failure(self, cmd):
        failure = self.failures.get(cmd)
        if not failure or failure[1] <= 0:
            return None
        failure[1] -= 1
        return failure[0]

    def space_left(self, uploading):
        """What the quota leaves for the file being uploaded, or None."""
        if self.quota < 0:
            return None
        used = 0
        for folder, _, files in os.walk(self.root):
            for name in files:
                path = os.path.join(folder, name)
                if path != uploading:
                    try:
                        used += os.lstat(path).st_size
                    except OSError:
                        pass
        return max(0, self.quota - used)


def reset_connection(*handlers):
    """Closes connections the hard way: a TCP reset, no TLS close_notify,
    no reply, just as when a router or the server machine goes away."""
    for h in handlers:
        if h is None or h._closed:
            continue
        try:
            h.socket.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack('ii', 1, 0))
        except (OSError, AttributeError):
            pass
        h._error = True
        h._resp = ()
    for h in handlers:
        if h is not None and not h._closed:
            h.close()


def file_digest(path, algorithm):
    """Lower-case hex of a file's digest."""
    if algorithm == 'CRC32':
        crc = 0
        with open(path, 'rb') as f:
            for block in iter(lambda: f.read(1 << 20), b''):
                crc = zlib.crc32(block, crc)
        return '%08x' % crc
    h = hashlib.new({'SHA-256': 'sha256', 'SHA-1': 'sha1', 'MD5': 'md5'}[algorithm])
    with open(path, 'rb') as f:
        for block in iter(lambda: f.read(1 << 20), b''):
            h.update(block)
    return h.hexdigest()


def add_digest_commands(handler_class, commands):
    """HASH with OPTS HASH, and the older X commands, as far as `commands`
    names them."""

    class DigestHandler(handler_class):
        _hash_algorithm = HASH_ALGORITHMS[0]

        def _digest_reply(self, path, algorithm):
            if not self.fs.isfile(path):
                self.respond('550 No such file.')
                return None
            return file_digest(path, algorithm)

        def ftp_HASH(self, path):
            value = self._digest_reply(path, self._hash_algorithm)
            if value is not None:
                self.respond('213 %s 0-%d %s %s' % (self._hash_algorithm, self.fs.getsize(path), value,
                                                    self.fs.fs2ftp(path)))

        def ftp_OPTS(self, line):
            cmd, _, value = line.partition(' ')
            if cmd.upper() != 'HASH' or 'HASH' not in commands:
                return super().ftp_OPTS(line)
            value = value.strip().upper()
            if value and value not in HASH_ALGORITHMS:
                self.respond('501 Unknown algorithm.')
                return
            if value:
                self._hash_algorithm = value
            self.respond('200 %s' % self._hash_algorithm)

        def ftp_FEAT(self, line):
            extra = [c for c in commands if c != 'HASH']
            if 'HASH' in commands:
                extra.append('HASH ' + ';'.join(a + ('*' if a == self._hash_algorithm else '')
                                                 for a in HASH_ALGORITHMS))
            saved = self._extra_feats
            self._extra_feats = saved + extra
            try:
                super().ftp_FEAT(line)
            finally:
                self._extra_feats = saved

    def x_command(algorithm):
        def ftp_X(self, path):
            value = self._digest_reply(path, algorithm)
            if value is not None:
                self.respond('250 %s' % value)
        return ftp_X

    proto = dict(handler_class.proto_cmds)
    for command in commands:
        proto[command] = dict(perm='r', auth=True, arg=True, help='Syntax: %s <SP> file-name' % command)
        if command in DIGEST_COMMANDS:
            setattr(DigestHandler, 'ftp_' + command, x_command(DIGEST_COMMANDS[command]))
    DigestHandler.proto_cmds = proto
    return DigestHandler


def build_handler(args, faults):
    from pyftpdlib.handlers import DTPHandler, FTPHandler
    tls = args.tls != 'none'
    if tls:
        try:
            from pyftpdlib.handlers import TLS_DTPHandler, TLS_FTPHandler
        except ImportError:
            unavailable('python3-openssl is not installed (pyftpdlib has no TLS without it)')
    base = TLS_FTPHandler if tls else FTPHandler
    dtp_base = TLS_DTPHandler if tls else DTPHandler

    class TestDTPHandler(dtp_base):
        _space = None

        def handle_read_event(self):
            super().handle_read_event()
            if self._closed or not self.receive or self.cmd != 'STOR':
                return
            if self._space is None and self.file_obj is not None:
                self._space = faults.space_left(os.path.abspath(self.file_obj.name))
            if self._space is not None and self.tot_bytes_received > self._space:
                self.cmd_channel.log('fault: quota exceeded after %d bytes of STOR'
                                     % self.tot_bytes_received)
                if self.file_obj is not None and not self.file_obj.closed:
                    self.file_obj.truncate(self._space)
                self.transfer_finished = False
                self._resp = ('552 Requested file action aborted. Exceeded storage allocation.',
                              logging.getLogger('pyftpdlib').info)
                self.close()
                return
            if faults.take_drop(self.tot_bytes_received):
                self.cmd_channel.log('fault: connection reset after %d bytes of STOR'
                                     % self.tot_bytes_received)
                reset_connection(self, self.cmd_channel)

        def close(self):
            if self.receive and self.cmd == 'STOR' and not self._closed:
                faults.stor_done()
            super().close()

    class TestFTPHandler(base):
        dtp_handler = TestDTPHandler
        implicit_tls = args.tls == 'implicit'
        auth_failed_timeout = 0.1
        _greeted = False
        _held = None

        def handle(self):
            if self.implicit_tls:
                self.secure_connection(self.ssl_context)
            else:
                self._greet()

        def handle_ssl_established(self):
            if self.implicit_tls and not self._greeted:
                self._greet()

        def _greet(self):
            self._greeted = True
            delay = faults.take_delay('BANNER')
            if delay:
                self.ioloop.call_later(delay, self._greet_now, _errback=self.handle_error)
            else:
                self._greet_now()

        def _greet_now(self):
            if not self._closed:
                base.handle(self)

        def pre_process_command(self, line, cmd, arg):
            if self._held is not None:
                # A delayed command is pending: later ones wait behind it.
                self._held.append((line, cmd, arg))
                return
            delay = faults.take_delay(cmd)
            if delay:
                self._held = []
                self.ioloop.call_later(delay, self._release, line, cmd, arg,
                                       _errback=self.handle_error)
                return
            super().pre_process_command(line, cmd, arg)

        def _release(self, line, cmd, arg):
            held, self._held = self._held, None
            if self._closed:
                return
            super().pre_process_command(line, cmd, arg)
            for item in held:
                self.pre_process_command(*item)

        def process_command(self, cmd, *args, **kwargs):
            if cmd in DATA_COMMANDS and faults.take_refusal():
                self._drop_data_channel()
                self.respond("425 Can't open data connection.")
                return
            code = faults.take_failure(cmd)
            if code:
                if cmd in DATA_COMMANDS:
                    self._drop_data_channel()
                self.respond('%d %s' % (code, faults.reply_text or 'Refused by the test server.'))
                return
            super().process_command(cmd, *args, **kwargs)

        def ftp_FEAT(self, line):
            # FEAT is made from proto_cmds: for its sake alone the hidden
            # commands are not there.
            self.proto_cmds = {k: v for k, v in type(self).proto_cmds.items() if k not in hidden}
            try:
                super().ftp_FEAT(line)
            finally:
                del self.proto_cmds

        def _drop_data_channel(self):
            self._shutdown_connecting_dtp()
            if self.data_channel is not None:
                self.data_channel._resp = ()
                self.data_channel.close()

    hidden = {c.upper() for c in args.hide}
    disabled = {c.upper() for c in args.disable}
    if disabled & {'MLSD', 'MLST'}:
        # FEAT announces both through one "MLST" line: they go together.
        disabled |= {'MLSD', 'MLST'}
    TestFTPHandler.proto_cmds = {k: v for k, v in base.proto_cmds.items() if k not in disabled}
    if tls:
        TestFTPHandler.ssl_context = make_ssl_context(args)
        # Nothing goes in clear: no login before AUTH, no data before PROT P.
        TestFTPHandler.tls_control_required = True
        TestFTPHandler.tls_data_required = True
    if args.passive_ports:
        first, _, last = args.passive_ports.partition('-')
        TestFTPHandler.passive_ports = list(range(int(first), int(last or first) + 1))
    if args.digest:
        return add_digest_commands(TestFTPHandler, {c.upper() for c in args.digest})
    return TestFTPHandler


def make_ssl_context(args):
    from OpenSSL import SSL
    ctx = SSL.Context(SSL.TLS_METHOD)
    ctx.set_options(SSL.OP_NO_SSLv2 | SSL.OP_NO_SSLv3 | SSL.OP_NO_COMPRESSION)
    if args.tls_version != 'any':
        version = SSL.TLS1_2_VERSION if args.tls_version == '1.2' else SSL.TLS1_3_VERSION
        ctx.set_min_proto_version(version)
        ctx.set_max_proto_version(version)
    ctx.use_certificate_chain_file(args.cert)
    ctx.use_privatekey_file(args.key)
    # Needed to resume sessions once client certificates are checked, and
    # harmless otherwise: data connections resume the control connection's.
    ctx.set_session_id(b'relayon-tests')
    if args.ca:
        ctx.load_verify_locations(args.ca)
    if args.require_client_cert:
        ctx.set_verify(SSL.VERIFY_PEER | SSL.VERIFY_FAIL_IF_NO_PEER_CERT,
                       lambda conn, cert, errnum, depth, ok: bool(ok))
    return ctx


def build_authorizer(args):
    from pyftpdlib.authorizers import AuthenticationFailed, DummyAuthorizer

    class TestAuthorizer(DummyAuthorizer):
        def validate_authentication(self, username, password, handler):
            if args.refuse_login:
                raise AuthenticationFailed(args.reply_text or 'Login incorrect.')
            super().validate_authentication(username, password, handler)

    authorizer = TestAuthorizer()
    root = os.path.abspath(args.root)
    perm = ALL_PERMISSIONS.replace('f', '') if args.no_rename else ALL_PERMISSIONS
    authorizer.add_user(args.user, args.password, root, perm=perm)
    if args.anonymous:
        import warnings
        with warnings.catch_warnings():
            warnings.simplefilter('ignore')  # write rights for anonymous are meant
            authorizer.add_anonymous(root, perm=perm)
    return authorizer


def stop_on_stdin_eof():
    def watch():
        try:
            while sys.stdin.buffer.read(4096):
                pass
        finally:
            os._exit(0)
    threading.Thread(target=watch, daemon=True).start()


def main():
    args = parse_args()
    try:
        from pyftpdlib.log import config_logging
        from pyftpdlib.servers import FTPServer
    except ImportError as err:
        unavailable('python3-pyftpdlib is not installed for %s (%s)' % (sys.executable, err))
    if not os.path.isdir(args.root):
        sys.exit('no such folder: %s' % args.root)
    config_logging(level=logging.DEBUG if args.verbose else logging.INFO,
                   prefix='[%(asctime)s] ')
    handler = build_handler(args, Faults(args))
    handler.authorizer = build_authorizer(args)
    handler.banner = args.reply_text or 'Relayon test server (pyftpdlib) ready.'
    server = FTPServer((args.host, args.port), handler)
    if args.exit_on_stdin_eof:
        stop_on_stdin_eof()
    print('READY %d' % server.address[1], flush=True)
    server.serve_forever(handle_exit=True)


if __name__ == '__main__':
    main()
