#!/usr/bin/env python3
"""The platform probe driven from outside: a probe run with the real
clipboard, the verbs show, drag-payload=, ime-state, ime-native, seed=10,
count, read-now, settings= (also of the keyboard triggers), copy-item=,
display-sleep, watchdog, device-lost=, a handoff= without a number and quit
forwarded from a second process (app/update/handoff_test.sh rehearses a hand-off), copies made
with xclip, a drag and keys typed into the probe view with xdotool, and
every probe line parsed as JSON with its fields in their fixed order."""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "testing"))

from probe_driver import ProbeError, ProbeRun  # noqa: E402

NOTHING_TO_PASTE = "nothing to paste: the history is empty"
# The watcher logs this once it took a change, just before it reads the settings.
WATCHER_CHANGE = "[DEBUG skelvoran_core::clipboard::watcher] clipboard change:"
PROBE_TARGET = "Skelvoran::platform::probe"
DEVICE_LOSS_ANSWER = ("[WARN Skelvoran::platform::watchdog] selftest: GPU device loss has no "
                      "meaning here: the panel paints without a GPU device")
# X11 keeps no input-method state per window: the answer is always the same
# but for whether the panel is in front.
IME_FIELDS = [("attached", False), ("open", False), ("conversion", 0), ("composition", ""),
              ("candidate", None)]
# Verbs that answer with a line of the probe's own log: the verb, the line's
# level and its message.
LOG_ANSWERS = [
    ('--selftest-settings={"clipboard":', "ERROR",
     "selftest settings patch is not JSON: EOF while parsing a value at line 1 column 13"),
    ("--selftest-settings=[1]", "ERROR",
     "selftest settings patch is not JSON: expected a JSON object, found sequence"),
    ('--selftest-settings={"clipboard":{"capture":{"text":"yes"}}}', "ERROR",
     'selftest settings patch was rejected: invalid settings patch: invalid type: string "yes", '
     "expected a boolean"),
    ("--selftest-handoff=soon", "ERROR", "selftest handoff: soon is not a number"),
    ("--selftest-copy-item=no-such-item", "ERROR",
     "selftest copy of no-such-item failed: clipboard item not found: no-such-item"),
]


def keystrokes(run):
    return [(e["keystroke"], e["action"]) for e in run.events("keystroke")]


def wait_until(run, what, predicate, seconds=20):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return
        if run.process.poll() is not None:
            raise ProbeError(f"the probe ended with {run.process.returncode} before {what}")
        time.sleep(0.05)
    raise ProbeError(f"{what} did not happen within {seconds} s; stderr:\n{run.tail()}")


def key(run, *names):
    run.xdotool("key", "--delay", "60", *names)


def own_fields(event):
    """The event's own fields in the order of the line (after event, pid and ticks)."""
    return list(event.items())[4:]


def pointer_location(run):
    """The pointer's position on the probe's display, as texts x and y."""
    done = subprocess.run(["xdotool", "getmouselocation", "--shell"], env=run.env,
                          capture_output=True, text=True, check=True, timeout=20)
    fields = dict(line.split("=", 1) for line in done.stdout.split())
    return fields["X"], fields["Y"]


def probe_view_drag(run):
    """A drag of a stored payload out of the probe view's drag source: the
    press asks for editing by mouse, the drag takes no phantom activation,
    and Escape ends the editing it began."""
    answer(run, "drag_payload", '--selftest-drag-payload={"plain":"probe drag"}')
    source = answer(run, "element", "--selftest-element=drag-source")
    left, top, right, bottom = source["rect"]
    x, y = (left + right) // 2, (top + bottom) // 2
    pointer = pointer_location(run)
    editing_before = len(run.events("editing"))
    run.xdotool("mousemove", str(x), str(y), "mousedown", "1")
    wait_until(run, "editing by the press", lambda: len(run.events("editing")) > editing_before)
    editing = run.events("editing")[editing_before]
    assert editing["trigger"] == "mouse" and editing["entered"] is True, editing
    run.xdotool("mousemove", str(x + 40), str(y + 10))
    started = run.wait_for("drag_started")
    assert started["kind"] == "text" and started["activations"] <= 1, started
    run.xdotool("mousemove", "1100", "700", "mouseup", "1")
    run.wait_for("drag_finished")
    ended = len(run.events("editing_ended"))
    key(run, "Escape")
    wait_until(run, "the end of editing", lambda: len(run.events("editing_ended")) > ended)
    # The pointer goes back, so that the next show opens the panel where it was.
    run.xdotool("mousemove", *pointer)


def input_method(run):
    """The input-method verbs while the panel shows without the focus."""
    ime = answer(run, "ime", "--selftest-ime-state")
    assert own_fields(ime) == IME_FIELDS + [("foreground", False)], ime
    native = answer(run, "ime_native", "--selftest-ime-native")
    assert own_fields(native) == [("switched", False)], native


def probe_view_keys(run):
    """The keys of the probe view, first through the panel's key hook while
    the panel does not hold the focus, then typed into its text field while
    it edits."""
    ready = run.wait_for("ready")
    hooked = ready["hook_keystrokes"]
    for stroke in ("down", "up", "enter", "escape"):
        assert stroke in hooked, f"{stroke} is not a hook key: {hooked}"

    # Up from the first place goes below it: the view reports each key with
    # the action it chose.
    first = len(keystrokes(run))
    key(run, "Down", "Up", "Up")
    wait_until(run, "three hook keys", lambda: len(keystrokes(run)) >= first + 3)
    assert keystrokes(run)[first:first + 3] == [("down", "platform_probe::Next"),
                                   ("up", "platform_probe::Previous"),
                                   ("up", "platform_probe::Previous")], keystrokes(run)

    # Enter on an empty history pastes nothing.
    key(run, "Return")
    wait_until(run, "the empty history's message", lambda: NOTHING_TO_PASTE in run.stderr_text())
    assert not run.events("pasted"), run.events("pasted")

    # Editing: the field takes the typed text; Escape only ends editing.
    editing_ended = len(run.events("editing_ended"))
    editing_seen = len(run.events("editing"))
    run.forward("--selftest-edit")
    wait_until(run, "editing", lambda: len(run.events("editing")) > editing_seen)
    editing = run.events("editing")[editing_seen]
    assert editing["entered"] is True and editing["error"] is None, editing
    # While it edits the panel is the window in front.
    ime = answer(run, "ime", "--selftest-ime-state")
    assert own_fields(ime) == IME_FIELDS + [("foreground", True)], ime
    before = len(keystrokes(run))
    run.xdotool("type", "--delay", "60", "hi")
    run.wait_for("input", lambda e: e["value"] == "hi")
    key(run, "Escape")
    wait_until(run, "the end of editing", lambda: len(run.events("editing_ended")) > editing_ended)
    wait_until(run, "the typed keys", lambda: len(keystrokes(run)) >= before + 3)
    assert keystrokes(run)[before:before + 3] == [
        ("H", None), ("I", None), ("escape", "platform_probe::Dismiss")], keystrokes(run)
    assert not run.events("hidden"), "Escape while editing hid the panel"

    # Escape while not editing hides the panel.
    time.sleep(0.3)
    key(run, "Escape")
    hidden = run.wait_for("hidden")
    assert hidden["source"] == "ui", hidden


def pointer_and_frame(run):
    """A click on the view's title, and a frame asked for from outside."""
    run.forward("--selftest-show")
    shown = run.wait_for("shown", lambda e: len(run.events("shown")) >= 2)
    left, top, _, _ = shown["window_rect"]
    run.xdotool("mousemove", str(left + 40), str(top + 20), "click", "1")
    run.wait_for("click")
    assert run.wait_for("mouse_up")["detail"] == "left"

    run.forward("--selftest-async-frame=50")
    frame = run.wait_for("async_frame")
    assert frame["latency_ms"] >= 0, frame


def answer(run, name, *verbs):
    """Forwards the verbs and answers the first `name` event written after them."""
    before = len(run.events(name))
    run.forward(*verbs)
    run.wait_for(name, lambda e: len(run.events(name)) > before)
    return run.events(name)[before]


def settings_patch(run, patch):
    """Forwards a settings patch and waits until the core announced it."""
    def updates():
        return [e for e in run.events("core_event") if e["name"] == "SettingsUpdated"]
    before = len(updates())
    run.forward("--selftest-settings=" + patch)
    wait_until(run, f"the settings patch {patch}", lambda: len(updates()) > before)


def wait_for_log_line(run, level, message):
    """Waits for the line of the probe's own log with this level and message."""
    line = f"[{level} {PROBE_TARGET}] {message}"
    wait_until(run, f"the log line {line!r}", lambda: line in run.stderr_text().splitlines())


def read_now_and_copy_item(run):
    """A read of the clipboard on demand stores what the watcher left alone;
    a stored item copied back lands on the clipboard."""
    text = "probe driver read on demand"
    # With text capture off the watcher takes the copy but stores nothing.
    settings_patch(run, '{"clipboard":{"capture":{"text":false}}}')
    changes = run.stderr_text().count(WATCHER_CHANGE)
    run.copy(text)
    wait_until(run, "the watcher's look at the copy",
               lambda: run.stderr_text().count(WATCHER_CHANGE) > changes)
    nothing = answer(run, "read_now", "--selftest-read-now")
    assert nothing["id"] is None, nothing

    # Text capture back on: only the read on demand sees the copy.
    settings_patch(run, '{"clipboard":{"capture":{"text":true}}}')
    stored = answer(run, "read_now", "--selftest-read-now")
    assert stored["id"] is not None and stored["deduplicated"] is False, stored
    upserted = run.wait_for("clipboard", lambda e: e["id"] == stored["id"])
    assert upserted["item"]["content"] == text, upserted
    again = answer(run, "read_now", "--selftest-read-now")
    assert (again["id"], again["deduplicated"]) == (stored["id"], True), again
    assert "selftest settings patch" not in run.stderr_text()

    run.copy("probe driver text three")
    run.wait_for("clipboard", lambda e: e["item"] and
                 e["item"].get("content") == "probe driver text three")
    run.forward("--selftest-copy-item=" + stored["id"])
    wait_until(run, "the copied item on the clipboard", lambda: run.clipboard_text() == text)


def keyboard_triggers(run):
    """The trigger settings of the start and a change of them reach the
    keyboard layer; X11 keeps its trigger hook for the whole session (its
    raw events also tell the capturing panel of Ctrl)."""
    start = run.events("keyboard_triggers")[0]
    assert (start["win_v"], start["double_tap"], start["wanted"], start["hook"]) == \
        (False, "disabled", False, True), start
    for key, wanted in (("control", True), ("disabled", False)):
        before = len(run.events("keyboard_triggers"))
        settings_patch(run, '{"shortcuts":{"doubleTap":{"key":"%s"}}}' % key)
        wait_until(run, f"the keyboard triggers of doubleTap {key}",
                   lambda: len(run.events("keyboard_triggers")) > before)
        applied = run.events("keyboard_triggers")[before]
        assert (applied["double_tap"], applied["wanted"], applied["hook"]) == \
            (key, wanted, True), applied


def verbs_forwarded_at_once(run):
    """The display's power cycle, the watchdog, a GPU device loss, and the
    verbs that answer with a log line, all forwarded at once."""
    run.forward("--selftest-display-sleep", "--selftest-watchdog", "--selftest-device-lost=2",
                *(verb for verb, _, _ in LOG_ANSWERS))
    run.wait_for("watchdog_started")
    run.wait_for("display_power", lambda e: len(run.events("display_power")) >= 2)
    off, on = run.events("display_power")
    assert (off["state"], on["state"]) == ("off", "on"), (off, on)
    assert on["ticks"] - off["ticks"] >= 0.5 * on["ticks_per_second"], (off, on)
    for _, level, message in LOG_ANSWERS:
        wait_for_log_line(run, level, message)
    # The panel paints without a GPU device: the loss is only logged.
    wait_until(run, "the device loss's warning",
               lambda: DEVICE_LOSS_ANSWER in run.stderr_text().splitlines())
    assert not run.events("device_failing") and not run.events("device_recovered")


def main(executable):
    run = ProbeRun(executable, ["--selftest-real-clipboard"])
    try:
        health = run.wait_for("health")
        assert health["relaunch"] == 0 and health["degraded"] is False, health
        front = run.start_front_window()

        run.forward("--selftest-show")
        shown = run.wait_for("shown")
        assert shown["source"] == "second-instance", shown
        probe_view_drag(run)
        input_method(run)
        probe_view_keys(run)
        pointer_and_frame(run)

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

        # Enter on the panel that still shows pastes the newest record into
        # the window it opened over, and the paste hides the panel.
        assert run.events("shown")[-1]["foreground"] == int(front), run.events("shown")[-1]
        key(run, "Return")
        pasted = run.wait_for("pasted")
        assert (pasted["kind"], pasted["id"], pasted["plain"]) == ("item", first["id"], False), \
            pasted
        assert pasted["panel_was_visible"] is True and pasted["foreground"] == int(front), pasted
        assert run.wait_for("hidden", lambda e: e["source"] == "paste")

        run.forward("--selftest-seed=10")
        seeded = run.wait_for("seeded", seconds=60)
        # Record 4 is the one image, a 4K one; record 7 a file list.
        assert (seeded["records"], seeded["images"], seeded["four_k"]) == (10, 1, 1), seeded
        assert seeded["image_bytes"] > 0, seeded

        run.forward("--selftest-count")
        count = run.wait_for("count")
        assert count["total"] == 12, count

        read_now_and_copy_item(run)
        keyboard_triggers(run)
        verbs_forwarded_at_once(run)

        run.forward("--selftest-quit")
        run.wait_for("quit")
        status = run.process.wait(timeout=30)
        assert status == 0, f"the probe ended with {status}"
        # The whole log, read once more: every line is checked on reading.
        lines = run.read()
        assert lines and all(line["pid"] == run.process.pid for line in lines), lines[:3]
    except (ProbeError, AssertionError, subprocess.SubprocessError) as error:
        print(f"FAIL: {error}\n--- probe stderr ---\n{run.tail()}", file=sys.stderr)
        return 1
    finally:
        run.close()
    print("platform probe: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
