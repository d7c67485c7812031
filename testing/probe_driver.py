"""Drives a platform probe run of the program from outside, as a test would.

The probe run ("--selftest-platform" behind SKELVORAN_SELFTEST=1) writes one
JSON object per line to the file that SKELVORAN_PROBE_LOG names. A second
start of the program with a verb ("--selftest-show", "--selftest-seed=10",
...) forwards the verb to the running probe and exits. This module starts a
private X display with openbox, the probe process, forwards verbs, copies
text with xclip and reads the log back, checking the form of every line.
"""

import json
import os
import shutil
import subprocess
import tempfile
import time

# Every line starts with these keys, in this order.
PREFIX = ["event", "pid", "ticks", "ticks_per_second"]
# The fields each event writes first, in their order; a writer may append
# fields of its own after them.
EVENT_FIELDS = {
    "health": ["relaunch", "degraded", "direct_composition_disabled"],
    "ready": ["hook_keystrokes"],
    "shown": ["source", "trigger_ticks", "show_started", "show_returned", "rendered", "frame",
              "latency_ms", "frame_inside_show"],
    "hidden": ["source", "trigger_ticks"],
    "editing": ["trigger", "entered", "error", "previous_foreground", "marked_alt_swallowed",
                "elapsed_ms"],
    "hook_key": ["key", "phase", "ctrl", "shift", "handled"],
    "input": ["value"],
    "keystroke": ["keystroke", "action"],
    "signals": ["text_scale", "high_contrast", "reduce_motion"],
    "material": ["requested", "effective", "dark"],
    "handoff": ["switched"],
    "drag_started": ["kind", "activations"],
    "drag_finished": ["result", "effect", "hresult", "started", "returned", "cancel_requested"],
    "copied": ["id", "plain", "hide_window"],
    "pasted": ["kind", "id", "plain", "panel_was_visible", "foreground", "elapsed_ms"],
    "device_failing": ["losses", "recoveries", "recovery_ms", "frames_after"],
    "device_recovered": ["losses", "recoveries", "recovery_ms", "frames_after"],
    "display_power": ["state"],
    "count": ["total"],
    "read_now": ["id", "deduplicated"],
    "seeded": ["records", "images", "four_k", "image_bytes", "elapsed_ms"],
    "watchdog_started": [],
    "ime": ["attached", "open", "conversion", "composition", "candidate", "foreground"],
    "ime_native": ["switched"],
    "drag_payload": ["detail"],
    "quit": [],
    "click": ["detail"],
    "mouse_up": ["detail"],
    "file_drop": ["detail"],
    "async_frame": ["latency_ms"],
    "clipboard": ["id", "deduplicated", "item", "icon", "icon_exists"],
    "keyboard_triggers": ["win_v", "double_tap", "wanted", "hook"],
}
# Events that write exactly their fields and nothing after them.
CLOSED_EVENTS = {"handoff", "watchdog_started", "quit", "input", "keystroke", "click", "mouse_up",
                 "file_drop", "async_frame", "count", "seeded", "clipboard", "pasted", "copied",
                 "drag_payload", "health", "read_now", "display_power", "keyboard_triggers"}
ITEM_KEYS = ["id", "kind", "subKind", "groupId", "sourceAppId", "content", "contentHash",
             "searchText", "summary", "fileTypes", "size", "width", "height", "useCount",
             "isFavorite", "isPinned", "isSensitive", "platform", "note", "createdAt",
             "updatedAt"]
ITEM_OPTIONAL_KEYS = ["originDeviceId", "sourceAppName", "sourceAppIconFile"]


class ProbeError(AssertionError):
    pass


def pairs_in_order(text):
    """The line parsed as JSON, as a list of (key, value) pairs in file order."""
    return json.loads(text, object_pairs_hook=list)


def check_line(text):
    """Parses one probe line and checks its field order; answers it as a dict."""
    try:
        pairs = pairs_in_order(text)
    except json.JSONDecodeError as error:
        raise ProbeError(f"probe line is not JSON ({error}): {text!r}") from None
    keys = [key for key, _ in pairs]
    if keys[:len(PREFIX)] != PREFIX:
        raise ProbeError(f"probe line does not start with {PREFIX}: {text!r}")
    event = dict(pairs)
    own = EVENT_FIELDS.get(event["event"])
    if event["event"] == "hook_key" and event.get("key") == "control":
        own = ["key", "down"]
    # A read that stored nothing writes "id":null alone, a failed one "error" alone.
    if event["event"] == "read_now" and "error" in event:
        own = ["error"]
    elif event["event"] == "read_now" and event.get("id") is None:
        own = ["id"]
    fields = keys[len(PREFIX):]
    if own is not None and fields[:len(own)] != own:
        raise ProbeError(f"fields of {event['event']!r} are not {own} in order: {text!r}")
    if event["event"] in CLOSED_EVENTS and fields != own:
        raise ProbeError(f"{event['event']!r} writes fields beyond {own}: {text!r}")
    if event["event"] == "clipboard":
        item = dict(pairs)["item"]
        if isinstance(item, list) and item and item[0][0] != "error":
            item_keys = [key for key, _ in item]
            if item_keys[:len(ITEM_KEYS)] != ITEM_KEYS or any(
                    key not in ITEM_OPTIONAL_KEYS for key in item_keys[len(ITEM_KEYS):]):
                raise ProbeError(f"clipboard item keys out of order: {item_keys}")
    return json.loads(text)


class Desktop:
    """A private X display with openbox, for the life of the object."""

    def __init__(self):
        self.processes = []
        reader, writer = os.pipe()
        self.processes.append(subprocess.Popen(
            ["Xvfb", "-displayfd", str(writer), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
             "-noreset"],
            pass_fds=(writer,), stderr=subprocess.DEVNULL))
        os.close(writer)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(reader, 16)
            if not chunk:
                raise ProbeError("Xvfb did not start")
            number += chunk
        os.close(reader)
        self.display = ":" + number.decode().strip()
        env = dict(os.environ, DISPLAY=self.display)
        self.processes.append(subprocess.Popen(["openbox", "--sm-disable"], env=env,
                                               stdout=subprocess.DEVNULL,
                                               stderr=subprocess.DEVNULL))
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            check = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env,
                                   capture_output=True, text=True)
            if "window id" in check.stdout:
                return
            time.sleep(0.1)
        raise ProbeError("openbox did not start")

    def close(self):
        for process in reversed(self.processes):
            process.kill()
            process.wait()


class ProbeRun:
    """The probe process with its private folders and event log."""

    def __init__(self, executable, extra_arguments=()):
        self.executable = executable
        self.root = tempfile.mkdtemp(prefix="skelvoran-probe-")
        self.desktop = Desktop()
        self.log_path = os.path.join(self.root, "probe.log")
        runtime = os.path.join(self.root, "run")
        os.mkdir(runtime, 0o700)
        self.env = dict(os.environ, HOME=self.root, XDG_RUNTIME_DIR=runtime,
                        XDG_DATA_HOME=os.path.join(self.root, "data"),
                        XDG_CONFIG_HOME=os.path.join(self.root, "config"),
                        DISPLAY=self.desktop.display, SKELVORAN_SELFTEST="1",
                        SKELVORAN_PROBE_LOG=self.log_path)
        self.stderr = open(os.path.join(self.root, "probe.stderr"), "w")
        self.process = subprocess.Popen([executable, "--selftest-platform", *extra_arguments],
                                        env=self.env, stderr=self.stderr)
        self.lines = []
        self.offset = 0
        self.front = None

    def read(self):
        """Reads new lines of the log, checking each, and answers all lines so far."""
        if os.path.exists(self.log_path):
            with open(self.log_path, encoding="utf-8") as log:
                log.seek(self.offset)
                text = log.read()
            complete = text[:text.rfind("\n") + 1]
            self.offset += len(complete.encode("utf-8"))
            for line in complete.splitlines():
                self.lines.append(check_line(line))
        return self.lines

    def events(self, name):
        return [line for line in self.read() if line["event"] == name]

    def wait_for(self, name, predicate=lambda line: True, seconds=20):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            found = [line for line in self.events(name) if predicate(line)]
            if found:
                return found[-1]
            if self.process.poll() is not None:
                raise ProbeError(f"the probe ended with {self.process.returncode} before {name!r}")
            time.sleep(0.05)
        raise ProbeError(f"no {name!r} event within {seconds} s; stderr:\n{self.tail()}")

    def forward(self, *verbs):
        """Starts the program again with the verbs; it hands them over and exits 0."""
        done = subprocess.run([self.executable, *verbs], env=self.env, timeout=30,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if done.returncode != 0:
            raise ProbeError(f"forwarding {verbs} ended with {done.returncode}")

    def copy(self, text):
        """Puts text on the clipboard of the probe's display with xclip."""
        subprocess.run(["xclip", "-selection", "clipboard", "-i"], input=text.encode(),
                       env=self.env, check=True, timeout=10, stderr=subprocess.DEVNULL)

    def clipboard_text(self):
        """The text on the clipboard of the probe's display, read back with xclip."""
        done = subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=self.env,
                              capture_output=True, timeout=10)
        return done.stdout.decode("utf-8", errors="replace")

    def xdotool(self, *arguments):
        """Runs xdotool on the probe's display (keys, typing, the pointer)."""
        subprocess.run(["xdotool", *arguments], env=self.env, check=True, timeout=20,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def start_front_window(self):
        """An application window in front, for pastes to land in; its id."""
        self.front = subprocess.Popen(
            ["xmessage", "-geometry", "300x100+600+50", "-name", "probe-front", "front"],
            env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            found = subprocess.run(["xdotool", "search", "--classname", "probe-front"],
                                   env=self.env, capture_output=True, text=True)
            if found.stdout.split():
                window = found.stdout.split()[0]
                self.activate(window)
                return window
            time.sleep(0.1)
        raise ProbeError("the front window did not map")

    def activate(self, window):
        self.xdotool("windowactivate", "--sync", window)

    def stderr_text(self):
        self.stderr.flush()
        with open(self.stderr.name, encoding="utf-8", errors="replace") as err:
            return err.read()

    def tail(self):
        self.stderr.flush()
        with open(self.stderr.name, encoding="utf-8", errors="replace") as err:
            return "".join(err.readlines()[-20:])

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        if self.front is not None:
            self.front.kill()
            self.front.wait()
        self.stderr.close()
        self.desktop.close()
        if not os.environ.get("KEEP"):
            shutil.rmtree(self.root, ignore_errors=True)
