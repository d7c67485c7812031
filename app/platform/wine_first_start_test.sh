#!/usr/bin/env bash
# The portable copy of the Windows program as a new user meets it, under
# Wine on a private display with openbox, each start in a fresh copy of the
# deploy folder with "portable.txt" beside the program:
# - with none of LC_ALL, LC_MESSAGES and LANG set (Wine's locale is then
#   en-US), the first start opens the onboarding in English; with Wine's
#   locale zh-CN, in Chinese;
# - the recognition extension that ships beside the program is installed at
#   the first start: a picture copied with xclip gets its text, and the
#   extensions page shows the extension installed;
# - a copy whose data folder cannot be created tells why in the task dialog,
#   in the locale's language, and ends with status 1 once it is closed.
# SV_SCREENSHOTS=<folder> keeps pictures of the onboarding in both
# languages, the extensions page and the notice there.
# Arguments: the build folder (its deploy_programs built), the folder that
# keeps the Wine prefix between runs, the source folder.
set -euo pipefail
build=$1
state=$2
source_dir=$3
source "$(dirname "$0")/desktop_test_lib.sh"
source "$(dirname "$0")/wine_test_lib.sh"

install_deploy "$build"
start_wine_desktop "$state/prefix"
shot() { [[ -z ${SV_SCREENSHOTS:-} ]] || import -window root "$SV_SCREENSHOTS/$1.png"; }
app_log() { cat "$root"/copy-*/data/logs/*.log 2>/dev/null || true; }
fail_details() { tail -5 "$root"/*.out 2>/dev/null; app_log | grep -E 'ERROR|WARN' | tail -10; }

# Wine takes a process's locale from its LC_MESSAGES category; the Chinese
# one is compiled into a folder of the test's own.
mkdir -p "$root/locales"
localedef -i zh_CN -f UTF-8 "$root/locales/zh_CN.UTF-8" >/dev/null 2>&1 ||
  test -d "$root/locales/zh_CN.UTF-8" || fail "the zh_CN.UTF-8 locale could not be compiled"

# A fresh portable copy $1 of the deploy folder; sets copy, and exe to a
# launcher of its program for the probe's element().
portable_copy() {
  copy=$root/copy-$1
  rm -rf "$copy"
  cp -r "$deploy" "$copy"
  touch "$copy/portable.txt"
  exe=$root/launch-$1
  printf '#!/bin/sh\nexec env -u LC_ALL -u LC_MESSAGES -u LANG "%s" "%s" "$@"\n' "$wine" "$copy/skelvoran.exe" >"$exe"
  chmod +x "$exe"
}
# Runs the copy's program with the arguments after the first, in an
# environment without the locale variables; $1 is Wine's locale for the
# process, or empty for its default.
run_copy() {
  local locale=$1
  shift
  env -u LC_ALL -u LC_MESSAGES -u LANG ${locale:+LOCPATH="$root/locales" LC_MESSAGES="$locale"} \
    "$wine" "$copy/skelvoran.exe" "$@"
}
# The visible window titled exactly $1 (compared as text: the titles are
# not all ASCII).
window_id() {
  local window
  for window in $(xdotool search --onlyvisible --name . 2>/dev/null); do
    [[ $(xdotool getwindowname "$window" 2>/dev/null) == "$1" ]] && { echo "$window"; return 0; }
  done
  return 1
}
window_named() { window_id "$1" >/dev/null; }
settings_language() {
  grep -o '"language": *"[^"]*"' "$copy/data/dev/config/settings.json" 2>/dev/null | grep -o '[a-zA-Z-]*"$' | tr -d '"'
}
# Ends the instance $1 with the command $2 ("--quit", or "--selftest-quit"
# for a self-test) and expects status 0.
quit_copy() {
  local pid=$1 status=0
  run_copy "" "$2" >/dev/null 2>&1 || true
  wait_up_to 60 sh -c "! kill -0 $pid 2>/dev/null" || fail "the program did not quit"
  wait "$pid" 2>/dev/null || status=$?
  [[ $status == 0 ]] || fail "the program ended with $status after --quit"
}

# The first start with no locale variables: English, and the bundled
# recognition extension installed and reading a picture.
portable_copy en
run_copy "" >"$root/en.out" 2>&1 & first=$!; started+=("$first")
wait_up_to 120 window_named "Welcome to Skelvoran" ||
  fail "no English onboarding showed (settings language: $(settings_language))"
[[ $(settings_language) == en-US ]] || fail "the first start chose $(settings_language)"
shot onboarding-en-US
grep -q '"ocr"' "$copy/data/dev/extensions/installed.json" 2>/dev/null ||
  fail "the bundled recognition extension was not installed"
cp "$source_dir/assets/ocr-stamp.png" "$root/stamp.png"
xclip -selection clipboard -t image/png -i "$root/stamp.png"
database=$copy/data/dev/db/clipboard.db
read_stamp() {
  sqlite3 -readonly "file:$database?mode=ro" "SELECT text FROM image_texts WHERE status = 'done'" \
    2>/dev/null | grep -q 'Clipboard text check'
}
wait_up_to 180 read_stamp || fail "the bundled recognition extension read no text from the picture"
quit_copy "$first" --quit

# The same copy as the platform self-test, past the onboarding: its
# preferences open on the extensions page, where the extension shows
# installed with its switch.
sed -i 's/"completed": *false/"completed": true/' "$copy/data/dev/config/settings.json"
export SKELVORAN_PROBE_LOG=$root/probe.log
SKELVORAN_SELFTEST=1 SV_PREFERENCES_TAB=extensions SKELVORAN_PROBE_LOG=$(windows_path "$SKELVORAN_PROBE_LOG") \
  run_copy "" --selftest-platform >"$root/extensions.out" 2>&1 & second=$!; started+=("$second")
wait_up_to 120 wait_events ready 1 || fail "the self-test start did not get ready"
alt_x_opens() { xdotool key alt+x; wait_up_to 2 window_named Preferences; }
wait_up_to 60 alt_x_opens || fail "Alt+X opened no preferences window"
shown() { [[ -n $(element "$1") ]]; }
wait_up_to 30 shown extension-ocr-badge || fail "the extensions page shows the extension not installed"
shown extension-ocr-enabled || fail "the installed extension shows no switch"
shot extensions-page-en-US
SKELVORAN_SELFTEST=1 quit_copy "$second" --selftest-quit

# The first start with Wine's locale zh-CN: Chinese.
portable_copy zh
run_copy zh_CN.UTF-8 >"$root/zh.out" 2>&1 & first=$!; started+=("$first")
wait_up_to 120 window_named "欢迎使用 Skelvoran" ||
  fail "no Chinese onboarding showed (settings language: $(settings_language))"
[[ $(settings_language) == zh-CN ]] || fail "the first start chose $(settings_language)"
shot onboarding-zh-CN
quit_copy "$first" --quit

# A copy whose data folder cannot be created: a file stands where it goes.
portable_copy blocked
touch "$copy/data"
run_copy zh_CN.UTF-8 >"$root/blocked.out" 2>&1 & first=$!; started+=("$first")
wait_up_to 120 window_named "Skelvoran 无法保存数据" || fail "no notice of the data folder showed"
shot data-folder-notice-zh-CN
notice=$(window_id "Skelvoran 无法保存数据")
xdotool windowactivate --sync "$notice" >/dev/null 2>&1 || true
xdotool key Return
status=0
wait_up_to 30 sh -c "! kill -0 $first 2>/dev/null" || fail "the program did not end after the notice"
wait "$first" 2>/dev/null || status=$?
[[ $status == 1 ]] || fail "the start without a data folder ended with $status"

echo "Wine first start: English and Chinese onboarding by the Windows locale, the bundled recognition read a picture, the notice of a data folder that cannot be made: ok"
