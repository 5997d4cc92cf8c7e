#!/usr/bin/python3
"""A minimal FTP client (Python's ftplib) that checks a test server from the
outside: logs in (plain, explicit or implicit TLS, with a client certificate
if given), runs the commands named on the command line and prints what came
back. Data connections resume the control connection's TLS session, which
vsftpd insists on.

Commands: FEAT, PWD, LIST, MLSD, NLST, STOR:<local>:<remote>,
RETR:<remote>:<local>, RAW:<command line>, SLEEP:<seconds> (keeps the session open).
Exits 0 when every command succeeded, 1 at the first failure.

Example:
  /usr/bin/python3 tests/servers/ftp_probe.py --port 2121 --user alice \
      --password secret --tls explicit --ca ca.crt FEAT LIST
"""

import argparse
import ftplib
import socket
import ssl
import sys
import time


class ImplicitFTP_TLS(ftplib.FTP_TLS):
    """FTP_TLS that starts TLS on connect instead of with AUTH TLS."""

    def connect(self, host='', port=0, timeout=-999, source_address=None):
        if host:
            self.host = host
        if port:
            self.port = port
        if timeout != -999:
            self.timeout = timeout
        sock = socket.create_connection((self.host, self.port), self.timeout)
        self.af = sock.family
        self.sock = self.context.wrap_socket(sock, server_hostname=self.host)
        self.file = self.sock.makefile('r', encoding=self.encoding)
        self.welcome = self.getresp()
        return self.welcome


def resuming(cls):
    class Resuming(cls):
        def ntransfercmd(self, cmd, rest=None):
            conn, size = ftplib.FTP.ntransfercmd(self, cmd, rest)
            if self._prot_p:
                conn = self.context.wrap_socket(conn, server_hostname=self.host,
                                                session=self.sock.session)
            return conn, size
    return Resuming


def parse_args():
    p = argparse.ArgumentParser(description=__doc__,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument('--host', default='127.0.0.1')
    p.add_argument('--port', type=int, required=True)
    p.add_argument('--user', default='anonymous')
    p.add_argument('--password', default='probe@example.org')
    p.add_argument('--tls', choices=('none', 'explicit', 'implicit'), default='none')
    p.add_argument('--ca', help='trusted root certificate; without it no check is made')
    p.add_argument('--cert', help='client certificate')
    p.add_argument('--key', help='client key')
    p.add_argument('--key-password', help='password of an encrypted client key')
    p.add_argument('--timeout', type=float, default=20)
    p.add_argument('commands', nargs='*')
    return p.parse_args()


def connect(args):
    if args.tls == 'none':
        ftp = ftplib.FTP(timeout=args.timeout)
    else:
        ctx = ssl.create_default_context(cafile=args.ca) if args.ca else ssl._create_unverified_context()
        if args.cert:
            ctx.load_cert_chain(args.cert, args.key, password=args.key_password)
        cls = resuming(ImplicitFTP_TLS if args.tls == 'implicit' else ftplib.FTP_TLS)
        ftp = cls(context=ctx, timeout=args.timeout)
    print(ftp.connect(args.host, args.port))
    if args.tls == 'explicit':
        print(ftp.auth())
    ftp.login(args.user, args.password)
    if args.tls != 'none':
        ftp.prot_p()
    return ftp


def run(ftp, command):
    name, _, rest = command.partition(':')
    name = name.upper()
    if name == 'FEAT':
        print(ftp.sendcmd('FEAT'))
    elif name == 'PWD':
        print(ftp.pwd())
    elif name in ('LIST', 'MLSD', 'NLST'):
        print(ftp.retrlines(name + (' ' + rest if rest else ''), lambda line: print(line)))
    elif name == 'STOR':
        local, _, remote = rest.partition(':')
        with open(local, 'rb') as f:
            print(ftp.storbinary('STOR ' + remote, f))
    elif name == 'RETR':
        remote, _, local = rest.partition(':')
        with open(local, 'wb') as f:
            print(ftp.retrbinary('RETR ' + remote, f.write))
    elif name == 'RAW':
        print(ftp.sendcmd(rest))
    elif name == 'SLEEP':
        time.sleep(float(rest))
    else:
        raise SystemExit('unknown probe command: ' + command)


def main():
    args = parse_args()
    try:
        ftp = connect(args)
        for command in args.commands:
            run(ftp, command)
        ftp.quit()
    except (ftplib.Error, OSError, EOFError) as err:
        print('PROBE FAILED: %s: %s' % (type(err).__name__, err), flush=True)
        sys.exit(1)


if __name__ == '__main__':
    main()
