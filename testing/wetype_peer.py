#!/usr/bin/env python3
"""A stand-in for the WeType companion extension, for the tests of the core.

It speaks the extension frame transport (a 4-byte little-endian length, then
one JSON value) on standard input and output and follows a script:

    wetype_peer.py --script SCRIPT --log LOG --state DIR

SCRIPT is a JSON object {"runs": [RUN, ...]}; each start of the peer takes
the next RUN (the last one repeats), counting the starts already in LOG.
A RUN is an object:

    "start": [ACTION, ...]          carried out right after the start
    "on": {"Pair": [ACTION, ...]}   carried out after each command of a tag
                                    ("Pair", "Unpair", "SendText", ...)

ACTIONs:
    {"send": EVENT}     writes the event as one frame; every string in it
                        has "{state}" replaced by the state folder
    {"raw": "HEX"}      writes bytes as they are (a broken frame)
    {"exit": CODE}      ends at once with that code
    {"close_stdout": true}  closes standard output and keeps reading

Every start is logged as {"start": ["--state", DIR]} and every command as the
JSON object it arrived as, one per line of LOG. Without further commands the
peer ends when its standard input ends.
"""

import argparse
import json
import os
import struct
import sys


def substitute(value, state):
    if isinstance(value, str):
        return value.replace("{state}", state)
    if isinstance(value, list):
        return [substitute(v, state) for v in value]
    if isinstance(value, dict):
        return {k: substitute(v, state) for k, v in value.items()}
    return value


class Peer:
    def __init__(self, run, log_path, state):
        self.run = run
        self.log_path = log_path
        self.state = state
        self.out = sys.stdout.buffer

    def log(self, record):
        with open(self.log_path, "a", encoding="utf-8") as log:
            log.write(json.dumps(record, ensure_ascii=False) + "\n")

    def write(self, data):
        if self.out is None:
            return
        self.out.write(data)
        self.out.flush()

    def act(self, actions):
        for action in actions:
            if "send" in action:
                body = json.dumps(substitute(action["send"], self.state),
                                  ensure_ascii=False).encode("utf-8")
                self.write(struct.pack("<I", len(body)) + body)
            elif "raw" in action:
                self.write(bytes.fromhex(action["raw"]))
            elif "exit" in action:
                os._exit(action["exit"])
            elif action.get("close_stdout"):
                # sys.stdout does not own its descriptor: close that.
                self.out.flush()
                os.close(1)
                self.out = None

    def serve(self):
        source = sys.stdin.buffer
        self.act(self.run.get("start", []))
        while True:
            header = source.read(4)
            if len(header) < 4:
                return
            (length,) = struct.unpack("<I", header)
            command = json.loads(source.read(length).decode("utf-8"))
            self.log(command)
            self.act(self.run.get("on", {}).get(command.get("tag"), []))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--script", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--state", required=True)
    args = parser.parse_args()
    with open(args.script, encoding="utf-8") as script_file:
        runs = json.load(script_file)["runs"]
    starts = 0
    if os.path.exists(args.log):
        with open(args.log, encoding="utf-8") as log:
            starts = sum(1 for line in log if line.startswith('{"start"'))
    peer = Peer(runs[min(starts, len(runs) - 1)], args.log, args.state)
    peer.log({"start": ["--state", args.state]})
    peer.serve()


if __name__ == "__main__":
    main()
