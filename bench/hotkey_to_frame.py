"""The stages of hotkey_to_frame.sh: drives the shows and prints the figures.

Arguments: the probe log, the program's log, the XTest key program, runs."""
import json
import re
import statistics
import subprocess
import sys
import time

probe_log, program_log, key_probe, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])


def events(name):
    found = []
    with open(probe_log) as log:
        for line in log:
            try:
                event = json.loads(line)
            except ValueError:
                continue
            if event.get("event") == name:
                found.append(event)
    return found


def wait_for(name, count):
    """The count-th event of the name, and when it was read."""
    end = time.monotonic() + 10
    while time.monotonic() < end:
        found = events(name)
        if len(found) >= count:
            return found[count - 1], time.monotonic_ns()
        time.sleep(0.0002)
    raise SystemExit(f"no {name} event number {count}")


def alt_c():
    subprocess.run(["xdotool", "key", "--delay", "0", "alt+c"], check=True)


def hide():
    count = len(events("hidden")) + 1
    alt_c()
    wait_for("hidden", count)
    time.sleep(0.4)


# A first show, so that the measured ones are later shows.
alt_c()
wait_for("shown", 1)
time.sleep(0.5)
hide()

shows = {"xdotool": [], "xtest": []}
for _ in range(runs):
    for way in shows:
        count = len(events("shown")) + 1
        show = {}
        if way == "xdotool":
            show["sent"] = time.monotonic_ns()
            alt_c()
            show["done"] = time.monotonic_ns()
        else:
            keys = json.loads(subprocess.run([key_probe], check=True, capture_output=True,
                                             text=True).stdout)
            show.update(sent=keys["sent"], done=keys["handled"], server=keys["server_ns"])
        shown, show["read"] = wait_for("shown", count)
        show.update(trigger=shown["trigger_ticks"], started=shown["show_started"],
                    returned=shown["show_returned"], frame=shown["frame"])
        shows[way].append(show)
        time.sleep(0.3)
        hide()


def ms(since, until):
    return lambda show: (show[until] - show[since]) / 1e6


def report(way, title, stages):
    print(f"{title}: {len(shows[way])} later shows, median (min - max) ms")
    for name, stage in stages:
        values = [stage(show) for show in shows[way]]
        print(f"  {name:46s} {statistics.median(values):6.2f} ({min(values):6.2f} - "
              f"{max(values):6.2f})")


in_program = [
    ("trigger stamp -> native show started", ms("trigger", "started")),
    ("native show started -> map request returned", ms("started", "returned")),
    ("map request returned -> first frame", ms("returned", "frame")),
    ("trigger stamp -> first frame", ms("trigger", "frame")),
]
report("xdotool", "xdotool key --delay 0 alt+c", [
    ("xdotool started -> xdotool exited", ms("sent", "done")),
    ("xdotool started -> hotkey thread's trigger", ms("sent", "trigger")),
] + in_program + [
    ("xdotool started -> first frame", ms("sent", "frame")),
    ("first frame -> the event read outside", ms("frame", "read")),
])
report("xtest", "XTest keys", [
    ("key sent -> the server answered after it", ms("sent", "done")),
    ("key sent -> the server's time of it (+-0.5)", ms("sent", "server")),
    ("server's time -> hotkey thread's trigger (+-0.5)", ms("server", "trigger")),
] + in_program + [
    ("key sent -> first frame", ms("sent", "frame")),
])

traces = [line.split("show path: ", 1)[1] for line in open(program_log) if "show path: " in line]
parts = {}
for trace in traces[-2 * runs:]:
    for part in re.finditer(r"([a-z ]+?) ([0-9.]+) ms", trace.split(" = ")[0]):
        parts.setdefault(part.group(1).strip(", "), []).append(float(part.group(2)))
print(f"show trace of the last {min(len(traces), 2 * runs)} shows, median (max) ms")
for name, values in parts.items():
    print(f"  {name:46s} {statistics.median(values):6.2f} ({max(values):6.2f})")
