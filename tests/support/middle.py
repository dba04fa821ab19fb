#!/usr/bin/env python3
"""Someone in the middle, written apart from the program on Python's ssl module: it sits
between a caller and the copy it calls, on loopback. In "tls" mode it answers the caller's
offer of TLS and offers TLS on to the called copy, terminating TLS on each side with a key
of its own and passing the bytes between; in "strip" mode it drops the caller's offer and
passes everything else in the clear. It prints PORT, then MODE once both sides are up."""

import argparse
import socket
import ssl
import struct
import threading

OFFER = struct.pack('<H', 0) + bytes([10]) + b'StartTLS:1' + struct.pack('<H', 0)


def exactly(sock, n):
    out = b''
    while len(out) < n:
        chunk = sock.recv(n - len(out))
        if not chunk:
            raise EOFError
        out += chunk
    return out


def relay(source, sink):
    try:
        while True:
            chunk = source.recv(65536)
            if not chunk:
                break
            sink.sendall(chunk)
    except (OSError, ssl.SSLError):
        pass
    for sock in (source, sink):
        try:
            sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--target', type=int, required=True)
    ap.add_argument('--mode', choices=['tls', 'strip'], required=True)
    ap.add_argument('--cert', required=True)
    ap.add_argument('--key', required=True)
    args = ap.parse_args()

    listener = socket.socket()
    listener.bind(('127.0.0.1', 0))
    listener.listen(1)
    print('PORT', listener.getsockname()[1], flush=True)
    listener.settimeout(20)
    caller, _ = listener.accept()
    caller.settimeout(20)
    if exactly(caller, len(OFFER)) != OFFER:
        return
    called = socket.create_connection(('127.0.0.1', args.target), timeout=20)
    if args.mode == 'tls':
        called.sendall(OFFER)
        if exactly(called, len(OFFER)) != OFFER:
            return
        caller.sendall(OFFER)
        server = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        client = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        client.check_hostname = False
        client.verify_mode = ssl.CERT_NONE
        for ctx in (server, client):
            ctx.minimum_version = ssl.TLSVersion.TLSv1_3
            ctx.load_cert_chain(args.cert, args.key)
        caller = server.wrap_socket(caller, server_side=True)
        called = client.wrap_socket(called)
    print('MODE', args.mode, flush=True)
    caller.settimeout(None)
    called.settimeout(None)
    there = threading.Thread(target=relay, args=(caller, called), daemon=True)
    there.start()
    relay(called, caller)
    there.join(5)


if __name__ == '__main__':
    try:
        main()
    except (EOFError, OSError, ssl.SSLError) as error:
        print('EOF', type(error).__name__, flush=True)
