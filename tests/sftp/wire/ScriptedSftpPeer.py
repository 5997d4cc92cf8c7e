#!/usr/bin/python3
"""An SFTP peer on standard input and output that does what a test asks:

  version HEX       answers INIT with these bytes (a whole packet or less)
  reply HEX         a normal VERSION, then these bytes for the first request
  batch N FILE      OPEN, WRITE, CLOSE: holds writes until N are there (or
                    no more come for a while) and answers them last to first;
                    the data goes into FILE, the most writes
                    that were waiting at once into FILE.most
  stall             a normal VERSION, then reads nothing more
"""
import os
import select
import struct
import sys
import time

STATUS, HANDLE, VERSION = 101, 102, 2
OPEN, CLOSE, WRITE = 3, 4, 6


incoming = bytearray()


def input_waiting(seconds):
    return bool(incoming) or bool(select.select([0], [], [], seconds)[0])


def read_exact(size):
    global incoming
    while len(incoming) < size:
        chunk = os.read(0, 1 << 20)
        if not chunk:
            sys.exit(0)
        incoming += chunk
    data = bytes(incoming[:size])
    del incoming[:size]
    return data


def read_packet():
    (length,) = struct.unpack('>I', read_exact(4))
    body = read_exact(length)
    return body[0], body[1:]


def send(data):
    sys.stdout.buffer.write(data)
    sys.stdout.buffer.flush()


def packet(kind, payload):
    return struct.pack('>IB', len(payload) + 1, kind) + payload


def string(data):
    return struct.pack('>I', len(data)) + data


def status(request_id, code):
    return packet(STATUS, struct.pack('>II', request_id, code) + string(b'') + string(b''))


def batch(count, target):
    pending = []
    most = 0
    with open(target, 'wb') as out:
        while True:
            kind, body = read_packet()
            (request_id,) = struct.unpack('>I', body[:4])
            if kind == OPEN:
                send(packet(HANDLE, struct.pack('>I', request_id) + string(b'h')))
            elif kind == WRITE:
                (handle_length,) = struct.unpack('>I', body[4:8])
                at = 8 + handle_length
                (offset, size) = struct.unpack('>QI', body[at:at + 12])
                out.seek(offset)
                out.write(body[at + 12:at + 12 + size])
                pending.append(request_id)
                most = max(most, len(pending))
                if len(pending) >= count or not input_waiting(0.3):
                    for waiting in reversed(pending):
                        send(status(waiting, 0))
                    pending = []
            else:
                for waiting in reversed(pending):
                    send(status(waiting, 0))
                pending = []
                # The file is whole before the close is answered: the test
                # reads it as soon as the upload returns.
                if kind == CLOSE:
                    out.flush()
                    with open(target + '.most', 'w') as note:
                        note.write(str(most))
                send(status(request_id, 0))


def main():
    mode = sys.argv[1]
    read_packet()
    if mode == 'version':
        send(bytes.fromhex(sys.argv[2]))
        time.sleep(30)
        return
    send(packet(VERSION, struct.pack('>I', 3)))
    if mode == 'reply':
        read_packet()
        send(bytes.fromhex(sys.argv[2]))
        time.sleep(30)
    elif mode == 'batch':
        batch(int(sys.argv[2]), sys.argv[3])
    elif mode == 'stall':
        time.sleep(3600)


main()
