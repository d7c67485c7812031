#!/usr/bin/env python3
"""A DNS-SD peer on python3-zeroconf for the discovery tests.

Publishes one instance of a service type (--publish NAME, --port, --txt KEY=VALUE
in order, --address for each announced address) and watches every instance of
that type, printing one JSON line per instance seen or changed:
{"event": "update", "name": full name, "txt": [[key, value], ...]} with the TXT
entries in the order of the record, or {"event": "remove", "name": ...}.
Prints {"event": "ready"} once the instance is registered. Withdraws it and
ends when its standard input closes.
"""

import argparse
import json
import socket
import sys
import threading

from zeroconf import IPVersion, ServiceBrowser, ServiceInfo, Zeroconf

lock = threading.Lock()


def say(record):
    with lock:
        print(json.dumps(record), flush=True)


def txt_entries(raw):
    """The entries of a TXT record in their order: length-prefixed strings."""
    out, i = [], 0
    while i < len(raw):
        n = raw[i]
        entry = raw[i + 1:i + 1 + n].decode("utf-8", "replace")
        i += 1 + n
        if not entry:
            continue
        key, _, value = entry.partition("=")
        out.append([key, value])
    return out


class Watcher:
    def __init__(self, zc):
        self.zc = zc

    def show(self, type_, name):
        info = self.zc.get_service_info(type_, name, timeout=3000)
        if info is not None:
            say({"event": "update", "name": name, "txt": txt_entries(info.text or b"")})

    def add_service(self, zc, type_, name):
        self.show(type_, name)

    def update_service(self, zc, type_, name):
        self.show(type_, name)

    def remove_service(self, zc, type_, name):
        say({"event": "remove", "name": name})


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--type", required=True)
    parser.add_argument("--publish", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--txt", action="append", default=[])
    parser.add_argument("--address", action="append", default=[])
    args = parser.parse_args()

    zc = Zeroconf(ip_version=IPVersion.All)
    properties = {}
    for entry in args.txt:
        key, _, value = entry.partition("=")
        properties[key] = value
    addresses = [socket.inet_pton(socket.AF_INET6 if ":" in a else socket.AF_INET, a)
                 for a in args.address]
    info = ServiceInfo(args.type, args.publish + "." + args.type, port=args.port,
                       properties=properties, server="zeroconf-peer.local.",
                       addresses=addresses)
    zc.register_service(info)
    say({"event": "ready"})
    ServiceBrowser(zc, args.type, Watcher(zc))
    sys.stdin.read()
    zc.unregister_service(info)
    zc.close()


if __name__ == "__main__":
    main()
