#!/usr/bin/python3
"""A loopback TCP proxy for the tests, between the FTP client and a test FTP
server, that breaks things on purpose: it cuts the control or the data
connection once an upload has moved N bytes, holds back a reply of the
server, names another host in PASV replies, or goes away for good.

Data connections pass through the proxy as well: every PASV or EPSV reply
of the server is rewritten to a port the proxy listens on, which relays to
the port the server named. That works for plain FTP only; over TLS the
proxy cannot read the replies and relays the control connection as it is.

Prints "READY <port>" on stdout once it listens; stops when its standard
input closes. What it did goes to standard error, one line per event; the
bytes a client sent in each upload are there too ("upload K: N bytes from
the client"), logged before the server can confirm the upload.

With --stream the connection the client makes is one stream of its own
protocol (SSH): its client bytes count as an upload, as those of an FTP data
connection do, and nothing in it is read or rewritten.

By hand:
  /usr/bin/python3 tests/servers/fault_proxy.py --target-port 2121 \
      --cut data --after-data-bytes 100000
"""

import argparse
import re
import selectors
import socket
import struct
import sys
import time

MAX_CONNECTIONS = 64     # pairs at once; more are refused
MAX_BUFFER = 1 << 20     # bytes held for one direction before reading stops
CHUNK = 65536

PASV = re.compile(rb'^227 .*?(\d+),(\d+),(\d+),(\d+),(\d+),(\d+)')
EPSV = re.compile(rb'^229 (.*?)\(\|\|\|(\d+)\|\)')


def parse_args():
    p = argparse.ArgumentParser(description=__doc__,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument('--target-host', default='127.0.0.1')
    p.add_argument('--target-port', type=int, required=True)
    p.add_argument('--listen-host', default='127.0.0.1')
    p.add_argument('--cut', choices=('none', 'control', 'data', 'both'), default='none',
                   help='which connections to cut once an upload moved --after-data-bytes')
    p.add_argument('--after-data-bytes', type=int, default=-1, metavar='N',
                   help='client-to-server bytes of one upload before the cut (once)')
    p.add_argument('--cut-upload', type=int, default=1, metavar='K',
                   help='the upload (counted from 1: data connections on which the client '
                        'sends) that is cut')
    p.add_argument('--cut-with-fin', action='store_true',
                   help='end the server side of a cut data connection with a clean close '
                        '(the server sees the end of the file) instead of a reset')
    p.add_argument('--stall-at-cut', action='store_true',
                   help='hold the data connection still where it would be cut: nothing more '
                        'passes either way and nothing is closed (a server that hangs)')
    p.add_argument('--vanish-after-cut', action='store_true',
                   help='after the cut, close every connection and refuse new ones')
    p.add_argument('--delay-reply', metavar='REGEX',
                   help='hold back the first server reply line that matches (and all after it)')
    p.add_argument('--delay-seconds', type=float, default=0.0)
    p.add_argument('--delay-after-upload', action='store_true',
                   help='only a reply that comes once an upload has begun is held back '
                        '(the end of a STOR, not that of a listing before it)')
    p.add_argument('--stream', action='store_true',
                   help='each connection is an upload of its own (SSH); no replies are read')
    p.add_argument('--pasv-host', metavar='IPV4',
                   help='announce this address in PASV replies; a trap listens there and '
                        'logs any connection it gets')
    return p.parse_args()


def log(text):
    sys.stderr.write('[%.3f] %s\n' % (time.monotonic(), text))
    sys.stderr.flush()


def hard_close(sock):
    """A TCP reset, as when a router or the other machine goes away."""
    try:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack('ii', 1, 0))
    except OSError:
        pass
    sock.close()


class Side:
    """One socket of a pair and the bytes waiting to be written to it."""

    def __init__(self, sock):
        self.sock = sock
        self.pending = bytearray()
        self.reading = True          # the peer has not ended its stream yet
        self.end_after_pending = False
        self.write_shut = False
        self.registered = False
        self.closed = False


class Pair:
    def __init__(self, proxy, client, server, kind):
        self.proxy = proxy
        self.kind = kind                      # 'control' or 'data'
        self.client = Side(client)
        self.server = Side(server)
        self.upward = 0                       # client-to-server bytes relayed
        self.upload = None                    # number of this upload, once it sends
        self.line = bytearray()               # unfinished reply line (control)
        self.held_until = None                # a delayed reply holds everything after it
        self.held = bytearray()
        self.reported = False
        self.stalled = False                  # held still: nothing more passes
        for side in (self.client, self.server):
            side.sock.setblocking(False)
            self.update(side)

    def other(self, side):
        return self.server if side is self.client else self.client

    def on_event(self, side, events):
        if events & selectors.EVENT_WRITE:
            self.flush(side)
        if events & selectors.EVENT_READ and not side.closed:
            self.read(side)

    def read(self, side):
        try:
            data = side.sock.recv(CHUNK)
        except (BlockingIOError, InterruptedError):
            return
        except OSError:
            self.close(reset=True)
            return
        target = self.other(side)
        if not data:
            if side is self.client:
                self.report_upload()
            side.reading = False
            if side is self.server and self.line:
                self.send(self.client, bytes(self.line))
                self.line.clear()
            target.end_after_pending = self.held_until is None or target is self.server
            self.update(side)
            self.flush(target)
            return
        if side is self.client:
            self.upward_bytes(data)
        elif self.kind == 'control':
            self.downward_control(data)
        else:
            self.send(self.client, data)
        self.update(side)

    def upward_bytes(self, data):
        if self.kind == 'data' and self.upload is None:
            self.proxy.uploads += 1
            self.upload = self.proxy.uploads
        limit = self.proxy.cut_limit(self.upload) if self.kind == 'data' else None
        if limit is not None and self.upward + len(data) >= limit:
            keep = limit - self.upward
            self.upward = limit
            self.send(self.server, data[:keep])
            if self.proxy.args.stall_at_cut:
                self.proxy.stall(self)
                return
            self.proxy.cut(self)
            if not self.server.closed:
                # Only the control connection was cut: the data goes on whole.
                self.upward += len(data) - keep
                self.send(self.server, data[keep:])
            return
        self.upward += len(data)
        self.send(self.server, data)

    def downward_control(self, data):
        self.line += data
        while not self.server.closed:
            end = self.line.find(b'\n')
            if end < 0:
                break
            line = bytes(self.line[:end + 1])
            del self.line[:end + 1]
            self.reply_line(line)

    def reply_line(self, line):
        if self.held_until is None and self.proxy.take_delay(line):
            self.held_until = time.monotonic() + self.proxy.args.delay_seconds
            log('holding back reply %r for %.1f s' % (line.strip(), self.proxy.args.delay_seconds))
        line = self.proxy.rewrite_passive(line)
        if self.held_until is not None:
            self.held += line
        else:
            self.send(self.client, line)

    def release_held(self, now):
        if self.held_until is not None and now >= self.held_until:
            self.held_until = None
            data, self.held = bytes(self.held), bytearray()
            log('releasing the held reply')
            if not self.server.reading:
                self.client.end_after_pending = True
            self.send(self.client, data)

    def send(self, side, data):
        if side.closed or not data:
            return
        side.pending += data
        self.flush(side)

    def flush(self, side):
        if side.closed:
            return
        if side.pending:
            try:
                sent = side.sock.send(side.pending)
                del side.pending[:sent]
            except (BlockingIOError, InterruptedError):
                pass
            except OSError:
                self.close(reset=True)
                return
        if not side.pending and side.end_after_pending and not side.write_shut:
            side.write_shut = True
            try:
                side.sock.shutdown(socket.SHUT_WR)
            except OSError:
                pass
        if self.client.write_shut and self.server.write_shut:
            self.close(reset=False)
            return
        self.update(side)
        self.update(self.other(side))

    def update(self, side):
        """Reads while the other side's queue is short, writes while there is a queue."""
        if side.closed:
            return
        events = 0
        if side.reading and len(self.other(side).pending) < MAX_BUFFER and not self.stalled:
            events |= selectors.EVENT_READ
        if side.pending:
            events |= selectors.EVENT_WRITE
        sel = self.proxy.sel
        if events and side.registered:
            sel.modify(side.sock, events, (self, side))
        elif events:
            sel.register(side.sock, events, (self, side))
            side.registered = True
        elif side.registered:
            sel.unregister(side.sock)
            side.registered = False

    def report_upload(self):
        if self.upload is not None and not self.reported:
            self.reported = True
            log('upload %d: %d bytes from the client' % (self.upload, self.upward))

    def forget(self, side):
        if side.registered:
            self.proxy.sel.unregister(side.sock)
            side.registered = False
        side.closed = True

    def close(self, reset):
        self.report_upload()
        for side in (self.client, self.server):
            if side.closed:
                continue
            self.forget(side)
            if reset:
                hard_close(side.sock)
            else:
                side.sock.close()
        self.proxy.pairs.discard(self)

    def cut_data(self, with_fin):
        """Ends both sides; with `with_fin` the server sees a clean end of
        the file, as if the upload were complete."""
        if not with_fin:
            self.close(reset=True)
            return
        self.report_upload()
        server = self.server
        self.forget(server)
        try:
            server.sock.setblocking(True)
            server.sock.settimeout(2)
            server.sock.sendall(server.pending)
            server.sock.shutdown(socket.SHUT_WR)
        except OSError:
            pass
        server.sock.close()
        self.forget(self.client)
        hard_close(self.client.sock)
        self.proxy.pairs.discard(self)


class Listener:
    def __init__(self, proxy, host, port, on_accept, once):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind((host, port))
        self.sock.listen(8)
        self.sock.setblocking(False)
        self.on_accept = on_accept
        self.once = once
        self.proxy = proxy
        proxy.sel.register(self.sock, selectors.EVENT_READ, self)

    def port(self):
        return self.sock.getsockname()[1]

    def accept(self):
        try:
            conn, _ = self.sock.accept()
        except (BlockingIOError, InterruptedError):
            return
        if self.once:
            self.close()
        if self.proxy.gone or len(self.proxy.pairs) >= MAX_CONNECTIONS:
            hard_close(conn)
            return
        self.on_accept(conn)

    def close(self):
        try:
            self.proxy.sel.unregister(self.sock)
        except (KeyError, ValueError):
            pass
        self.sock.close()
        self.proxy.listeners.discard(self)


class Proxy:
    def __init__(self, args):
        self.args = args
        self.sel = selectors.DefaultSelector()
        self.pairs = set()
        self.listeners = set()
        self.cut_done = False
        self.uploads = 0
        self.delay_done = not args.delay_reply
        self.delay_pattern = re.compile(args.delay_reply.encode()) if args.delay_reply else None
        self.gone = False

    # --- faults ---------------------------------------------------------
    def cut_limit(self, upload):
        if self.cut_done or self.args.cut == 'none' or self.args.after_data_bytes < 0:
            return None
        return self.args.after_data_bytes if upload == self.args.cut_upload else None

    def cut(self, data_pair):
        self.cut_done = True
        what = self.args.cut
        log('cut %s after %d bytes of upload %d%s' % (what, data_pair.upward, data_pair.upload,
                                                       ' (clean close to the server)' if self.args.cut_with_fin else ''))
        if what in ('data', 'both'):
            data_pair.cut_data(self.args.cut_with_fin)
        if what in ('control', 'both'):
            for pair in list(self.pairs):
                if pair.kind == 'control':
                    pair.close(reset=True)
        if self.args.vanish_after_cut:
            self.vanish()

    def stall(self, data_pair):
        self.cut_done = True
        log('stalled after %d bytes of upload %d' % (data_pair.upward, data_pair.upload))
        data_pair.stalled = True
        data_pair.client.pending.clear()
        data_pair.server.pending.clear()
        for side in (data_pair.client, data_pair.server):
            data_pair.update(side)

    def vanish(self):
        log('going away for good')
        self.gone = True
        for listener in list(self.listeners):
            listener.close()
        for pair in list(self.pairs):
            pair.close(reset=True)

    def take_delay(self, line):
        if self.delay_done or not self.delay_pattern.search(line):
            return False
        if self.args.delay_after_upload and self.uploads == 0:
            return False
        self.delay_done = True
        return True

    def rewrite_passive(self, line):
        m = PASV.match(line)
        if m:
            host = '.'.join(m.group(i).decode() for i in range(1, 5))
            port = int(m.group(5)) * 256 + int(m.group(6))
            local = self.data_listener(host, port)
            shown = self.args.pasv_host or self.args.listen_host
            if self.args.pasv_host:
                self.trap(self.args.pasv_host, local)
            text = '227 Entering Passive Mode (%s,%d,%d).\r\n' % (shown.replace('.', ','), local // 256, local % 256)
            log('PASV %s:%d shown as %s:%d' % (host, port, shown, local))
            return text.encode()
        m = EPSV.match(line)
        if m:
            port = int(m.group(2))
            local = self.data_listener(self.args.target_host, port)
            log('EPSV %d shown as %d' % (port, local))
            return b'229 ' + m.group(1) + b'(|||%d|)\r\n' % local
        return line

    # --- connections ------------------------------------------------------
    def connect_server(self, host, port):
        try:
            return socket.create_connection((host, port), timeout=5)
        except OSError as err:
            log('cannot reach %s:%d: %s' % (host, port, err))
            return None

    def control_accepted(self, conn):
        server = self.connect_server(self.args.target_host, self.args.target_port)
        if server is None:
            hard_close(conn)
            return
        self.pairs.add(Pair(self, conn, server, 'data' if self.args.stream else 'control'))

    def data_listener(self, host, port):
        def accepted(conn):
            server = self.connect_server(host, port)
            if server is None:
                hard_close(conn)
                return
            self.pairs.add(Pair(self, conn, server, 'data'))
        listener = Listener(self, self.args.listen_host, 0, accepted, once=True)
        self.listeners.add(listener)
        return listener.port()

    def trap(self, host, port):
        def accepted(conn):
            log('TRAP: a data connection came to %s:%d' % (host, port))
            hard_close(conn)
        try:
            self.listeners.add(Listener(self, host, port, accepted, once=True))
        except OSError as err:
            log('no trap on %s:%d: %s' % (host, port, err))

    def run(self):
        main = Listener(self, self.args.listen_host, 0, self.control_accepted, once=False)
        self.listeners.add(main)
        self.sel.register(sys.stdin, selectors.EVENT_READ, 'stdin')
        print('READY %d' % main.port(), flush=True)
        while True:
            for key, events in self.sel.select(timeout=0.1):
                data = key.data
                if data == 'stdin':
                    if not sys.stdin.buffer.raw.read(4096):
                        return
                elif isinstance(data, Listener):
                    data.accept()
                else:
                    pair, side = data
                    if pair in self.pairs:
                        pair.on_event(side, events)
            now = time.monotonic()
            for pair in list(self.pairs):
                pair.release_held(now)


def main():
    args = parse_args()
    Proxy(args).run()


if __name__ == '__main__':
    main()
