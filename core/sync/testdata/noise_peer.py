#!/usr/bin/python3
"""A sync peer built on an independent Noise implementation (dissononce).

Connects to 127.0.0.1:PORT, runs Noise_XX_25519_ChaChaPoly_BLAKE2s in the
given role with the given static private key and prologue, receives one sync
message, answers with a push that carries an attachment, and prints a JSON
report of what it saw on one line.
"""
import argparse
import json
import socket
import struct

from dissononce.cipher.chachapoly import ChaChaPolyCipher
from dissononce.dh.keypair import KeyPair
from dissononce.dh.x25519.private import PrivateKey
from dissononce.dh.x25519.x25519 import X25519DH
from dissononce.hash.blake2s import Blake2sHash
from dissononce.processing.handshakepatterns.interactive.XX import XXHandshakePattern
from dissononce.processing.impl.cipherstate import CipherState
from dissononce.processing.impl.handshakestate import HandshakeState
from dissononce.processing.impl.symmetricstate import SymmetricState

MAX_CHUNK = 65519
REPLY_HEADER = (b'{"type":"push","item":{"kind":"image","subKind":null,"content":"",'
                b'"searchText":null,"summary":null,"width":2,"height":1},"live":true}')
REPLY_ATTACHMENT = bytes(i % 251 for i in range(70000))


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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--role", choices=["initiator", "responder"], required=True)
    parser.add_argument("--static-key", required=True)
    parser.add_argument("--prologue", required=True)
    args = parser.parse_args()

    dh = X25519DH()
    static = dh.generate_keypair(PrivateKey(bytes.fromhex(args.static_key)))
    initiator = args.role == "initiator"
    state = HandshakeState(SymmetricState(CipherState(ChaChaPolyCipher()), Blake2sHash()), dh)
    state.initialize(XXHandshakePattern(), initiator, args.prologue.encode(), s=static)

    report = {"handshake_frames": []}
    sock = socket.create_connection(("127.0.0.1", args.port))
    try:
        ciphers = None
        my_turn = initiator
        while ciphers is None:
            if my_turn:
                message = bytearray()
                ciphers = state.write_message(b"", message)
                write_frame(sock, bytes(message))
                report["handshake_frames"].append(len(message))
            else:
                frame = read_frame(sock)
                report["handshake_frames"].append(len(frame))
                ciphers = state.read_message(frame, bytearray())
            my_turn = not my_turn
        report["handshake_hash"] = state.symmetricstate.get_handshake_hash().hex()
        report["remote_static"] = state.rs.data.hex()
        send, receive = ciphers if initiator else (ciphers[1], ciphers[0])

        # One message from the peer: its length frame, then its chunks.
        frames = [read_frame(sock)]
        (length,) = struct.unpack(">I", receive.decrypt_with_ad(b"", frames[0]))
        encoded = b""
        while len(encoded) < length:
            frames.append(read_frame(sock))
            encoded += receive.decrypt_with_ad(b"", frames[-1])
        (header_length,) = struct.unpack(">I", encoded[:4])
        report["received_frames"] = [len(f) for f in frames]
        report["received_length"] = length
        report["received_header"] = encoded[4:4 + header_length].decode()
        report["received_attachment"] = len(encoded) - 4 - header_length

        # The answer: a push of an image whose bytes span two chunks.
        encoded = struct.pack(">I", len(REPLY_HEADER)) + REPLY_HEADER + REPLY_ATTACHMENT
        write_frame(sock, send.encrypt_with_ad(b"", struct.pack(">I", len(encoded))))
        for at in range(0, len(encoded), MAX_CHUNK):
            write_frame(sock, send.encrypt_with_ad(b"", encoded[at:at + MAX_CHUNK]))
    except Exception as error:  # the report says what failed
        report["error"] = "%s: %s" % (type(error).__name__, error)
    finally:
        sock.close()
    print(json.dumps(report), flush=True)


if __name__ == "__main__":
    main()
