#!/usr/bin/env bash
# The notice that automatic restart was paused, as real processes under a
# private X display with openbox. "--selftest-crash-gave-up" shows it and
# logs the choice with the log directory, opening nothing. The first normal
# start after a give-up shows it once, in the settings' language: "Open log
# folder" hands the log directory to xdg-open (a stand-in on PATH records
# what it is given) and the next start shows nothing.
set -euo pipefail
exe=$1
here=$(dirname "$0")
source "$here/desktop_test_lib.sh"
declare -A pids
fail_details() {
  for log in "$root"/*.stderr "$normal_log"; do
    [[ -f $log ]] && grep -E "crash|restart|ERROR|WARN" "$log" | tail -8
  done
}
start_desktop

export HOME=$root/home
mkdir -p "$HOME" "$root/bin"
cat >"$root/bin/xdg-open" <<STUB
#!/bin/sh
for argument in "\$@"; do printf '%s\n' "\$argument" >>"$root/opened"; done
STUB
chmod +x "$root/bin/xdg-open"
export PATH=$root/bin:$PATH
opened() { cat "$root/opened" 2>/dev/null || true; }

notice_window() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1; }
# Waits for the notice titled $1 and brings it to the front.
wait_notice() {
  wait_up_to 60 sh -c "xdotool search --onlyvisible --name '^$1\$' >/dev/null 2>&1" ||
    fail "no notice '$1' showed"
  notice=$(notice_window "$1")
  xdotool windowactivate --sync "$notice" >/dev/null 2>&1 || true
  wait_for sh -c "[ \"\$(xdotool getactivewindow 2>/dev/null)\" = '$notice' ]" ||
    fail "the notice did not come to the front"
}
end_run() {
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

# The self-test: Escape answers none, the default button 0; nothing opens.
for key in Escape Return; do
  SKELVORAN_SELFTEST=1 run_private "selftest-$key" --selftest-crash-gave-up
  wait_notice "Automatic restart paused"
  xdotool key "$key"
  want="crash notice self-test result: $([[ $key == Escape ]] && echo None || echo 'Some(0)'); log path: "
  wait_for grep -qF "$want" "$root/selftest-$key.stderr" || fail "$key logged no result"
  grep -qF "${want}$root/selftest-$key-data/com.gwenlarch.skelvoran.selftest-crash-gave-up/logs" \
    "$root/selftest-$key.stderr" || fail "$key logged: $(grep 'crash notice' "$root/selftest-$key.stderr")"
  end_run "${pids[selftest-$key]}"
done
[[ -z $(opened) ]] || fail "the self-test opened $(opened)"

# A normal start after a give-up, in Chinese.
export XDG_DATA_HOME=$root/data XDG_RUNTIME_DIR=$root/run
mkdir -m 700 "$XDG_RUNTIME_DIR"
base=$XDG_DATA_HOME/com.gwenlarch.skelvoran
mkdir -p "$base/dev/state" "$base/dev/config"
normal_log=$base/logs/Skelvoran.log
echo '{"appearance":{"language":"zh-CN"},"onboarding":{"completed":true}}' >"$base/dev/config/settings.json"
cat >"$base/dev/state/last-crash.json" <<'JSON'
{
  "crashes": [
    {"at": "2026-03-01T14:05:09.250Z", "pid": 42, "version": "2.0.9", "phase": "panel",
     "thread": "main", "location": "app/x.cpp:1", "message": "boom", "action": "give-up"}
  ],
  "gaveUp": true
}
JSON
"$exe" >/dev/null 2>&1 & app=$!
started+=("$app")
wait_notice "已暂停自动重启"
[[ -n ${SV_SNAPSHOT_DIR:-} ]] && import -window root "$SV_SNAPSHOT_DIR/gave-up-zh.png"
xdotool key Return
wait_for sh -c "[ -s '$root/opened' ]" || fail "Open log folder opened nothing"
[[ $(opened) == "$base/logs" ]] || fail "xdg-open was handed: $(opened)"
grep -q '"gaveUp": false' "$base/dev/state/last-crash.json" || fail "the give-up stayed in the log"
"$exe" --quit
wait_up_to 10 sh -c "! kill -0 $app 2>/dev/null" || fail "the program did not quit"

# The next start has nothing to report.
"$exe" >/dev/null 2>&1 & app=$!
started+=("$app")
wait_for test -s "$base/dev/state/running.json" || fail "the second start did not run"
sleep 2
[[ -z $(notice_window "已暂停自动重启") ]] || fail "the notice showed a second time"
"$exe" --quit
echo "crash give-up notice: self-test, first start after a give-up, next start: ok"
