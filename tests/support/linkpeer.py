#!/usr/bin/env python3
"""A friend's copy written apart from the program: its own record codec and Python's ssl
module. It takes either role of a link and speaks as a new copy (offers or answers TLS and
runs the pairing exchange), as an old copy (plain records only), or misbehaves on purpose.
It prints what happens, one line each: PORT, MODE, OWN, PEER, REC, CODE, CLOSE, EOF."""

import argparse
import hashlib
import os
import socket
import ssl
import struct
import sys
import time


def record(text, close=False):
    out = struct.pack('<H', 1 if close else 0)
    n = len(text)
    if n < 0xFF:
        out += bytes([n])
    elif n < 0xFFFE:
        out += b'\xff' + struct.pack('<H', n)
    else:
        out += b'\xff\xff\xff' + struct.pack('<I', n)
    return out + text + struct.pack('<H', 0)


class Reader:
    def __init__(self, sock):
        self.sock = sock
        self.buf = b''

    def take(self, n):
        while len(self.buf) < n:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise EOFError
            self.buf += chunk
        out, self.buf = self.buf[:n], self.buf[n:]
        return out

    def string(self):
        n = self.take(1)[0]
        if n == 0xFF:
            n = struct.unpack('<H', self.take(2))[0]
            if n == 0xFFFF:
                n = struct.unpack('<I', self.take(4))[0]
        return self.take(n)

    def next(self):
        flag = struct.unpack('<H', self.take(2))[0]
        text = self.string()
        count = struct.unpack('<H', self.take(2))[0]
        if count == 0xFFFF:
            count = struct.unpack('<I', self.take(4))[0]
        for _ in range(count):
            self.string()
        return text, flag != 0


def tlv(der, pos):
    tag = der[pos]
    n = der[pos + 1]
    pos += 2
    if n & 0x80:
        k = n & 0x7F
        n = int.from_bytes(der[pos:pos + k], 'big')
        pos += k
    return tag, pos, pos + n


def fingerprint(der):
    """SHA-256 of the certificate's DER SubjectPublicKeyInfo, found by walking the DER."""
    _, body, _ = tlv(der, 0)
    _, pos, _ = tlv(der, body)
    fields = []
    while len(fields) < 7:
        tag, start, end = tlv(der, pos)
        fields.append((tag, pos, end))
        pos = end
    index = 6 if fields[0][0] == 0xA0 else 5
    _, start, end = fields[index]
    return hashlib.sha256(der[start:end]).digest()


def say(*words):
    print(*words, flush=True)


def show(text):
    return text.decode('latin-1').replace('\\', '\\\\').replace('\n', '\\n')


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--role', choices=['client', 'server'], required=True)
    ap.add_argument('--port', type=int, default=0)
    ap.add_argument('--kind', default='new',
                    choices=['new', 'old', 'garbage', 'stall', 'silent'])
    ap.add_argument('--cert')
    ap.add_argument('--key')
    ap.add_argument('--trust')
    ap.add_argument('--bind', default='127.0.0.1')
    ap.add_argument('--pair', default='none',
                    choices=['none', 'yes', 'wrong-reveal', 'out-of-order'])
    ap.add_argument('--state', default='ask')
    ap.add_argument('--send', action='append', default=[])
    ap.add_argument('--my-port', type=int, default=0)
    ap.add_argument('--linger', type=float, default=3.0)
    args = ap.parse_args()

    if args.role == 'server':
        listener = socket.socket()
        listener.bind(('127.0.0.1', 0))
        listener.listen(1)
        say('PORT', listener.getsockname()[1])
        listener.settimeout(20)
        sock, _ = listener.accept()
    else:
        sock = socket.create_connection(('127.0.0.1', args.port), timeout=20,
                                        source_address=(args.bind, 0))
    sock.settimeout(20)
    plain = Reader(sock)

    if args.kind == 'old':
        link = sock
        say('MODE plain')
        if args.role == 'client':
            sock.sendall(record(b'SetPort:%d' % args.my_port) + record(b'CheckVersion:10'))
        reader = plain
    else:
        if args.role == 'client':
            sock.sendall(record(b'StartTLS:1'))
            first, _ = plain.next()
            say('REC', show(first))
            if first != b'StartTLS:1':
                say('MODE plain')
                return
        else:
            first, _ = plain.next()
            say('REC', show(first))
            if args.kind == 'silent':
                time.sleep(args.linger)
                return
            sock.sendall(record(b'StartTLS:1'))
        assert not plain.buf
        if args.kind == 'garbage':
            sock.sendall(b'GET / HTTP/1.0\r\n\r\n' + os.urandom(200))
        if args.kind in ('garbage', 'stall'):
            try:
                while sock.recv(65536):
                    pass
                say('EOF')
            except (socket.timeout, ConnectionError):
                say('EOF')
            return
        if args.role == 'client':
            ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
            ctx.check_hostname = False
            ctx.verify_mode = ssl.CERT_NONE
        else:
            ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            # The client must present its certificate. Python's ssl checks it against a
            # trust store, so the window's self-signed one is the store; who it is, is
            # judged by its fingerprint, as the program does.
            ctx.verify_mode = ssl.CERT_REQUIRED
            ctx.load_verify_locations(cadata=open(args.trust).read())
        ctx.minimum_version = ssl.TLSVersion.TLSv1_3
        ctx.maximum_version = ssl.TLSVersion.TLSv1_3
        ctx.load_cert_chain(args.cert, args.key)
        link = ctx.wrap_socket(sock, server_side=args.role == 'server')
        say('MODE tls', link.version())
        own = fingerprint(ssl.PEM_cert_to_DER_cert(open(args.cert).read()))
        peer_der = link.getpeercert(binary_form=True)
        peer = fingerprint(peer_der) if peer_der else b''
        say('OWN', own.hex())
        say('PEER', peer.hex())
        reader = Reader(link)
        if args.role == 'client':
            link.sendall(record(b'SetPort:%d' % args.my_port) + record(b'CheckVersion:10'))
        if args.pair != 'none':
            pair(args, link, reader, own, peer)

    for text in args.send:
        link.sendall(record(text.encode('latin-1')))
    link.settimeout(args.linger)
    try:
        while True:
            text, close = reader.next()
            say('REC', show(text))
            if close:
                say('CLOSE')
                return
    except (EOFError, ConnectionError, ssl.SSLError):
        say('EOF')
    except socket.timeout:
        pass


def pair(args, link, reader, own, peer):
    """The commit-and-reveal exchange; wrong-reveal and out-of-order break it on purpose."""
    nonce = os.urandom(32)
    client = args.role == 'client'
    records = []

    def expect(prefix):
        while True:
            text, close = reader.next()
            say('REC', show(text))
            if close:
                raise EOFError
            if text.startswith(prefix):
                return text[len(prefix):]

    if client:
        if args.pair == 'out-of-order':
            link.sendall(record(b'PairReveal:' + nonce.hex().encode()))
            return
        link.sendall(record(b'PairCommit:' + hashlib.sha256(nonce).hexdigest().encode()))
        theirs = bytes.fromhex(expect(b'PairNonce:').decode())
        reveal = os.urandom(32) if args.pair == 'wrong-reveal' else nonce
        link.sendall(record(b'PairReveal:' + reveal.hex().encode()))
        ni, na, fc, fs = nonce, theirs, own, peer
    else:
        commit = bytes.fromhex(expect(b'PairCommit:').decode())
        if args.pair == 'out-of-order':
            link.sendall(record(b'PairState:ask'))
            return
        link.sendall(record(b'PairNonce:' + nonce.hex().encode()))
        ni = bytes.fromhex(expect(b'PairReveal:').decode())
        if hashlib.sha256(ni).digest() != commit:
            say('BADREVEAL')
            return
        na, fc, fs = nonce, peer, own
    link.sendall(record(b'PairState:' + args.state.encode()))
    digest = hashlib.sha256(b'duosurf pairing' + ni + na + fc + fs).digest()
    say('CODE', '%06d' % (int.from_bytes(digest[:4], 'big') % 1000000))


if __name__ == '__main__':
    try:
        main()
    except (EOFError, ConnectionError, ssl.SSLError) as error:
        say('EOF', type(error).__name__)
    sys.exit(0)
