#!/usr/bin/env python3
"""The platform probe driven from outside: a probe run with the real
clipboard, the verbs show, seed=10, count and quit forwarded from a second
process, copies made with xclip, and every probe line parsed as JSON with
its fields in their fixed order."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "testing"))

from probe_driver import ProbeError, ProbeRun  # noqa: E402


def main(executable):
    run = ProbeRun(executable, ["--selftest-real-clipboard"])
    try:
        health = run.wait_for("health")
        assert health["relaunch"] == 0 and health["degraded"] is False, health

        run.forward("--selftest-show")
        shown = run.wait_for("shown")
        assert shown["source"] == "selftest", shown

        # Two copies of one text and one of another: the second is the same
        # stored record, de-duplicated.
        run.copy("probe driver text one")
        first = run.wait_for("clipboard", lambda e: e["item"] and
                             e["item"].get("content") == "probe driver text one")
        assert first["deduplicated"] is False, first
        run.copy("probe driver text two")
        run.wait_for("clipboard", lambda e: e["item"] and
                     e["item"].get("content") == "probe driver text two")
        run.copy("probe driver text one")
        again = run.wait_for("clipboard", lambda e: e["deduplicated"] and e["id"] == first["id"])
        assert again["item"]["id"] == first["id"], again

        run.forward("--selftest-seed=10")
        seeded = run.wait_for("seeded", seconds=60)
        # Record 4 is the one image, a 4K one; record 7 a file list.
        assert (seeded["records"], seeded["images"], seeded["four_k"]) == (10, 1, 1), seeded
        assert seeded["image_bytes"] > 0, seeded

        run.forward("--selftest-count")
        count = run.wait_for("count")
        assert count["total"] == 12, count

        run.forward("--selftest-quit")
        run.wait_for("quit")
        status = run.process.wait(timeout=30)
        assert status == 0, f"the probe ended with {status}"
        # The whole log, read once more: every line is checked on reading.
        lines = run.read()
        assert lines and all(line["pid"] == run.process.pid for line in lines), lines[:3]
    except (ProbeError, AssertionError) as error:
        print(f"FAIL: {error}\n--- probe stderr ---\n{run.tail()}", file=sys.stderr)
        return 1
    finally:
        run.close()
    print("platform probe: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
