#!/usr/bin/python3
"""A LAN-sync peer for pairing tests, built only on independent libraries:
dissononce for Noise, python3-spake2 for SPAKE2 and the b3sum tool for BLAKE3.

dial:    connects to 127.0.0.1:PORT and pairs with CODE as the dialer.
listen:  listens on 127.0.0.1 (prints {"port": N} first), accepts one
         connection and answers its hello as MODE says:
           pair       pairs with CODE as the listener
           reply      answers with the header given by --reply
           silent     answers nothing
           bad-done   pairs, but sends --mac as its pairDone value
           bad-spake  answers with a pairChallenge whose spake is --spake

After a pairing, each --send header is sent in turn. Both then read
messages until the connection closes (at most --hold seconds,
sending a ping every --ping seconds) and print one JSON
report line: the keys, the handshake hash, every message
received and how the exchange ended.
"""
import argparse
import json
import os
import socket
import struct
import subprocess
import tempfile
import time

from dissononce.cipher.chachapoly import ChaChaPolyCipher
from dissononce.dh.x25519.private import PrivateKey
from dissononce.dh.x25519.x25519 import X25519DH
from dissononce.hash.blake2s import Blake2sHash
from dissononce.processing.handshakepatterns.interactive.XX import XXHandshakePattern
from dissononce.processing.impl.cipherstate import CipherState
from dissononce.processing.impl.handshakestate import HandshakeState
from dissononce.processing.impl.symmetricstate import SymmetricState
from spake2 import SPAKE2_A, SPAKE2_B

PROLOGUE = b"skelvoran/lan-sync"
ID_DIALER = b"skelvoran-lan-dialer"
ID_LISTENER = b"skelvoran-lan-listener"
CONFIRM_CONTEXT = "skelvoran lan-sync pairing confirm v1"
MAX_CHUNK = 65519


def b3(args, data, stdin=b""):
    with tempfile.NamedTemporaryFile(delete=False) as f:
        f.write(data)
    try:
        return subprocess.run(["b3sum", "--raw"] + args + [f.name], input=stdin,
                              check=True, capture_output=True).stdout
    finally:
        os.unlink(f.name)


def confirmation(key, role, handshake_hash, dialer_key, listener_key):
    confirm_key = b3(["--derive-key", CONFIRM_CONTEXT], key)
    return b3(["--keyed"], role + handshake_hash + dialer_key + listener_key, stdin=confirm_key)


def read_exact(sock, n):
    data = b""
    while len(data) < n:
        part = sock.recv(n - len(data))
        if not part:
            raise EOFError("connection closed")
        data += part
    return data


def read_frame(sock):
    (length,) = struct.unpack(">H", read_exact(sock, 2))
    return read_exact(sock, length)


def write_frame(sock, body):
    sock.sendall(struct.pack(">H", len(body)) + body)


class Connection:
    def __init__(self, sock, initiator, static_key):
        dh = X25519DH()
        self.static = dh.generate_keypair(PrivateKey(static_key))
        state = HandshakeState(SymmetricState(CipherState(ChaChaPolyCipher()), Blake2sHash()), dh)
        state.initialize(XXHandshakePattern(), initiator, PROLOGUE, s=self.static)
        self.sock = sock
        ciphers = None
        my_turn = initiator
        while ciphers is None:
            if my_turn:
                message = bytearray()
                ciphers = state.write_message(b"", message)
                write_frame(sock, bytes(message))
            else:
                ciphers = state.read_message(read_frame(sock), bytearray())
            my_turn = not my_turn
        self.handshake_hash = state.symmetricstate.get_handshake_hash()
        self.remote_static = state.rs.data
        self.local_static = self.static.public.data
        self.send, self.receive = ciphers if initiator else (ciphers[1], ciphers[0])

    def send_message(self, header):
        body = header.encode() if isinstance(header, str) else json.dumps(
            header, separators=(",", ":")).encode()
        encoded = struct.pack(">I", len(body)) + body
        write_frame(self.sock, self.send.encrypt_with_ad(b"", struct.pack(">I", len(encoded))))
        for at in range(0, len(encoded), MAX_CHUNK):
            write_frame(self.sock, self.send.encrypt_with_ad(b"", encoded[at:at + MAX_CHUNK]))

    def receive_message(self):
        (length,) = struct.unpack(">I", self.receive.decrypt_with_ad(b"", read_frame(self.sock)))
        encoded = b""
        while len(encoded) < length:
            encoded += self.receive.decrypt_with_ad(b"", read_frame(self.sock))
        (header_length,) = struct.unpack(">I", encoded[:4])
        return json.loads(encoded[4:4 + header_length])


def device(name, port):
    return {"name": name, "platform": "macos", "appVersion": "9.9.9",
            "protocol": {"min": 2, "max": 2}, "listenPort": port, "maxAttachmentBytes": 0}


def dial(args, report):
    sock = socket.create_connection(("127.0.0.1", args.port))
    conn = Connection(sock, True, bytes.fromhex(args.static_key))
    report.update(local_static=conn.local_static.hex(), remote_static=conn.remote_static.hex(),
                  handshake_hash=conn.handshake_hash.hex())
    spake = SPAKE2_A(args.code.encode(), idA=ID_DIALER, idB=ID_LISTENER)
    outbound = spake.start().hex() if args.spake is None else args.spake
    conn.send_message({"type": "hello", "device": device(args.name, args.listen_port),
                       "intent": {"kind": "pair", "spake": outbound}})
    challenge = conn.receive_message()
    report["received"].append(challenge)
    if challenge["type"] != "pairChallenge":
        report["result"] = challenge["type"]
        return conn
    key = spake.finish(bytes.fromhex(challenge["spake"]))
    mine = confirmation(key, b"dialer", conn.handshake_hash, conn.local_static,
                        conn.remote_static)
    conn.send_message({"type": "pairConfirm", "mac": mine.hex()})
    done = conn.receive_message()
    report["received"].append(done)
    if done["type"] != "pairDone":
        report["result"] = done["type"]
        return conn
    expected = confirmation(key, b"listener", conn.handshake_hash, conn.local_static,
                            conn.remote_static)
    report["result"] = "paired" if done["mac"] == expected.hex() else "listener mac mismatch"
    return conn


def listen(args, report):
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    print(json.dumps({"port": server.getsockname()[1]}), flush=True)
    server.settimeout(args.hold)
    sock, _ = server.accept()
    server.close()
    sock.settimeout(args.hold)
    conn = Connection(sock, False, bytes.fromhex(args.static_key))
    report.update(local_static=conn.local_static.hex(), remote_static=conn.remote_static.hex(),
                  handshake_hash=conn.handshake_hash.hex())
    hello = conn.receive_message()
    report["received"].append(hello)
    if args.mode == "silent":
        report["result"] = "silent"
        return conn
    if args.mode == "reply":
        conn.send_message(args.reply)
        report["result"] = "replied"
        return conn
    me = device(args.name, args.listen_port)
    if args.mode == "bad-spake":
        conn.send_message({"type": "pairChallenge", "device": me, "protocol": 2,
                           "spake": args.spake})
        report["result"] = "sent bad spake"
        return conn
    spake = SPAKE2_B(args.code.encode(), idA=ID_DIALER, idB=ID_LISTENER)
    outbound = spake.start()
    try:
        key = spake.finish(bytes.fromhex(hello["intent"]["spake"]))
    except Exception as error:
        conn.send_message({"type": "reject", "reason": "wrongCode"})
        report["result"] = "spake failed: %s" % error
        return conn
    conn.send_message({"type": "pairChallenge", "device": me, "protocol": 2,
                       "spake": outbound.hex()})
    confirm = conn.receive_message()
    report["received"].append(confirm)
    expected = confirmation(key, b"dialer", conn.handshake_hash, conn.remote_static,
                            conn.local_static)
    if confirm.get("mac") != expected.hex():
        conn.send_message({"type": "reject", "reason": "wrongCode"})
        report["result"] = "dialer mac mismatch"
        return conn
    done = confirmation(key, b"listener", conn.handshake_hash, conn.remote_static,
                        conn.local_static)
    conn.send_message({"type": "pairDone", "mac": args.mac if args.mode == "bad-done"
                       else done.hex()})
    report["result"] = "paired"
    return conn


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("role", choices=["dial", "listen"])
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--code", default="")
    parser.add_argument("--static-key", required=True)
    parser.add_argument("--name", default="Python peer")
    parser.add_argument("--listen-port", type=int, default=41573)
    parser.add_argument("--mode", default="pair",
                        choices=["pair", "reply", "silent", "bad-done", "bad-spake"])
    parser.add_argument("--reply", default="")
    parser.add_argument("--mac", default="")
    parser.add_argument("--spake", default=None)
    parser.add_argument("--hold", type=float, default=15)
    parser.add_argument("--ping", type=float, default=0)
    parser.add_argument("--send", action="append", default=[])
    args = parser.parse_args()

    report = {"received": []}
    conn = None
    try:
        conn = dial(args, report) if args.role == "dial" else listen(args, report)
        if report.get("result") == "paired":
            for header in args.send:
                conn.send_message(header)
        # The session, until the other side closes it or --hold passes; with
        # --ping, a ping every that many seconds.
        until = time.monotonic() + args.hold
        next_ping = time.monotonic() + (args.ping or args.hold)
        while time.monotonic() < until:
            if args.ping and time.monotonic() >= next_ping:
                conn.send_message({"type": "ping"})
                next_ping += args.ping
            wake = min(until, next_ping) - time.monotonic()
            conn.sock.settimeout(max(wake, 0.01))
            try:
                report["received"].append(conn.receive_message())
            except socket.timeout:
                pass
    except (EOFError, ConnectionError, socket.timeout):
        pass
    except Exception as error:  # the report says what failed
        report["error"] = "%s: %s" % (type(error).__name__, error)
    finally:
        if conn is not None:
            conn.sock.close()
    print(json.dumps(report), flush=True)


if __name__ == "__main__":
    main()
