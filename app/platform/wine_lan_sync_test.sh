#!/usr/bin/env bash
# LAN sync between the Windows program under Wine and the Linux program on
# one machine, each on a private X display of its own with openbox (one
# display would give both the same clipboard), over loopback, where the
# platform self-test has LAN sync listen. The user of the Linux program
# offers a pairing code on its sync page; the user of the Windows program
# opens the manual pairing there (Wine has no DNS-SD, so the device is
# reached by its address), types the address and the code read off the
# other screen, and both pages list the other device as paired. Then texts
# (English and Chinese) and a picture copied with xclip on either desktop
# arrive on the other, byte for byte, in its history and on its clipboard,
# and are not sent back; a credential-like text, which each side keeps
# marked sensitive, never crosses. Prints how many items went each way and
# how long each took from the copy to the other side's history.
# Arguments: the Windows build folder (its deploy_programs built), the
# folder that keeps the Wine prefix between runs, the source folder and the
# Linux program. Without the Linux program it is skipped (exit code 77).
set -euo pipefail
build=$1
state=$2
source_dir=$3
linux_program=${4:-}
if [[ ! -x $linux_program ]]; then
  echo "SKIP: no Linux program at $linux_program to pair with (build the Linux tree first)"
  exit 77
fi
source "$(dirname "$0")/desktop_test_lib.sh"
source "$(dirname "$0")/wine_test_lib.sh"

install_deploy "$build"
windows_program=$exe
start_desktop
linux_display=$DISPLAY
start_wine_desktop "$state/prefix"
windows_display=$DISPLAY

identifier=com.gwenlarch.skelvoran.selftest-platform
settings() {  # the device name
  echo '{"appearance":{"language":"en-US","theme":"light"},"onboarding":{"completed":true},'\
'"sync":{"lan":{"enabled":true,"deviceName":"'"$1"'"}}}'
}
fresh_data_folders "$(settings "Wine desk")" "$identifier"
windows_data=$local_app_data/$identifier
linux_home=$root/linux
linux_data=$linux_home/data/$identifier
mkdir -p "$linux_data/dev/config" "$linux_home/home"
mkdir -m 700 "$linux_home/run"
settings "Linux desk" >"$linux_data/dev/config/settings.json"

# A launcher of each program with its display, self-test gate, probe log and
# private folders; element() and click_element() go through it.
linux_probe=$root/linux-probe.log
windows_probe=$root/windows-probe.log
cat >"$root/linux-skelvoran" <<SH
#!/bin/sh
exec env HOME="$linux_home/home" XDG_RUNTIME_DIR="$linux_home/run" XDG_DATA_HOME="$linux_home/data" \
  XDG_CONFIG_HOME="$linux_home/config" DISPLAY="$linux_display" SKELVORAN_SELFTEST=1 \
  SKELVORAN_PROBE_LOG="$linux_probe" "$linux_program" "\$@"
SH
cat >"$root/windows-skelvoran" <<SH
#!/bin/sh
exec env DISPLAY="$windows_display" SKELVORAN_SELFTEST=1 \
  SKELVORAN_PROBE_LOG='$(windows_path "$windows_probe")' "$wine" "$windows_program" "\$@"
SH
chmod +x "$root/linux-skelvoran" "$root/windows-skelvoran"
# Runs the command against one side: its launcher, probe log and display.
on() {
  local side=$1
  shift
  exe=$root/$side-skelvoran SKELVORAN_PROBE_LOG=$root/$side-probe.log \
    DISPLAY=$([[ $side == linux ]] && echo "$linux_display" || echo "$windows_display") "$@"
}
# On a failure: what the programs logged (a self-test run logs to its
# standard error) and, with SV_SCREENSHOTS, both screens.
fail_details() {
  grep -hE 'sync|ERROR|WARN' "$root"/*.out | tail -20
  shot linux at-failure
  shot windows at-failure
}
# SV_SCREENSHOTS=<folder> keeps pictures of both sync pages there.
shot() {  # side, name
  [[ -z ${SV_SCREENSHOTS:-} ]] || on "$1" import -window root "$SV_SCREENSHOTS/$1-$2.png"
}

SV_PREFERENCES_TAB=sync "$root/linux-skelvoran" --selftest-platform --selftest-real-clipboard \
  >"$root/linux.out" 2>&1 &
started+=("$!")
SV_PREFERENCES_TAB=sync "$root/windows-skelvoran" --selftest-platform --selftest-real-clipboard \
  >"$root/windows.out" 2>&1 &
started+=("$!")
on linux wait_up_to 60 wait_events ready 1 || fail "the Linux program did not get ready"
on windows wait_up_to 120 wait_events ready 1 || fail "the Windows program did not get ready"

# Alt+X opens the preferences on the sync page; the hotkey is grabbed once
# the start is through, so it is pressed until it answers.
alt_x_opens() { xdotool key alt+x; wait_up_to 2 sh -c "xdotool search --name '^Preferences\$' >/dev/null"; }
shown() { [[ -n $(element "$1") ]]; }
# Scrolls the page with the mouse wheel until the element is within the
# preferences window, then clicks it.
click_in_view() {
  local window x y width height left top right bottom
  window=$(xdotool search --name '^Preferences$' | head -1)
  eval "$(xdotool getwindowgeometry --shell "$window" | tr 'A-Z' 'a-z')"
  for _ in $(seq 20); do
    IFS=, read -r left top right bottom <<<"$(element "$1")"
    [[ -n $bottom ]] || fail "$1 is not shown"
    ((bottom < y + height - 10)) && break
    xdotool mousemove $((x + width * 2 / 3)) $((y + height / 2)) click 5 click 5 click 5
    sleep 0.3
  done
  click_element "$1"
}
for side in linux windows; do
  on "$side" wait_up_to 60 alt_x_opens || fail "Alt+X opened no preferences on $side"
  on "$side" wait_up_to 60 shown lan-code-refresh || fail "the $side sync page shows no running LAN sync"
done

# The Linux user offers a code: the page shows it after a refresh, and a
# reader hears it with the title.
on linux click_element lan-code-refresh
code_heard() {
  on linux element lan-code >/dev/null
  field "$(grep '"event":"element"' "$linux_probe" | tail -1)" text | grep -o '[0-9]\{6\}$'
}
wait_for code_heard >/dev/null || fail "the Linux page shows no pairing code"
code=$(code_heard)
# The page shows the address with the port, which the program also logs.
port=$(grep -ho 'lan sync started as [^ ]* on port [0-9]*' "$root/linux.out" | tail -1 | grep -o '[0-9]*$')
[[ -n $port ]] || fail "the Linux program logged no LAN sync port"

# The Windows user pairs by that address and code.
on windows click_in_view lan-manual-pair
on windows wait_for shown lan-pair-address || fail "the pairing dialog did not open"
on windows click_element lan-pair-address
DISPLAY=$windows_display xdotool type --delay 30 "127.0.0.1:$port"
on windows click_element lan-pair-code
DISPLAY=$windows_display xdotool type --delay 30 "$code"
on windows click_element sv-dialog-ok

# Each device's id, as its program logs it.
device_id() { grep -ho 'sync identity ready: [0-9a-f]*' "$root/$1.out" | tail -1 | cut -d' ' -f4; }
linux_id=$(device_id linux)
windows_id=$(device_id windows)
[[ -n $linux_id && -n $windows_id && $linux_id != "$windows_id" ]] ||
  fail "the devices have no identities of their own: '$linux_id' '$windows_id'"
on windows wait_up_to 30 shown "lan-paired-$linux_id" || fail "the Windows page lists no paired Linux device"
on linux wait_up_to 30 shown "lan-paired-$windows_id" || fail "the Linux page lists no paired Windows device"
! grep -qF "$code" "$root"/*.out || fail "a program logged the pairing code"
shot linux paired
shot windows paired

# ---- items both ways ----
linux_db=$linux_data/dev/db/clipboard.db
windows_db=$windows_data/dev/db/clipboard.db
images_of() { echo "$(dirname "$(dirname "$1")")/resources/clipboard-images/origin"; }
query() {  # database, SQL
  sqlite3 -readonly "file:$1?mode=ro" ".timeout 5000" "$2" 2>/dev/null || true
}
sql_text() { printf "'%s'" "${1//\'/\'\'}"; }
now_ms() { date +%s%3N; }
declare -A db=([linux]=$linux_db [windows]=$windows_db)
declare -A id=([linux]=$linux_id [windows]=$windows_id)
declare -A display=([linux]=$linux_display [windows]=$windows_display)
declare -A times=([linux]="" [windows]="")
declare -A counts=([linux]=0 [windows]=0)
other() { [[ $1 == linux ]] && echo windows || echo linux; }

# Whether the database holds the text item.
holds_text() { [[ $(query "$1" "SELECT COUNT(*) FROM clipboard_items WHERE content = $(sql_text "$2")") == 1 ]]; }
clipboard_is() {  # side, text
  [[ $(DISPLAY=${display[$1]} xclip -o -selection clipboard -t UTF8_STRING 2>/dev/null) == "$2" ]]
}
# Records how long the last item took from its copy (at $1) to the other side.
took() {  # from side, copy time
  times[$1]+=" $(($(now_ms) - $2))"
  counts[$1]=$((counts[$1] + 1))
}

# Copies the text on one side and waits for it in the other's history and
# on its clipboard, with the sender's device as its origin.
send_text() {  # from side, text
  local from=$1 to text=$2 started_at
  to=$(other "$from")
  started_at=$(now_ms)
  printf '%s' "$text" | DISPLAY=${display[$from]} xclip -selection clipboard -i
  wait_up_to 30 holds_text "${db[$from]}" "$text" || fail "$from did not capture '$text'"
  wait_up_to 30 holds_text "${db[$to]}" "$text" || fail "'$text' copied on $from did not reach $to"
  took "$from" "$started_at"
  wait_for clipboard_is "$to" "$text" || fail "'$text' from $from is not on the $to clipboard"
  local where="FROM clipboard_items WHERE content = $(sql_text "$text")"
  [[ $(query "${db[$to]}" "SELECT origin_device_id $where") == "${id[$from]}" ]] ||
    fail "'$text' on $to does not name $from as its origin"
}

# Copies the picture on one side and waits for an image with the same bytes
# in the other's history.
send_image() {  # from side, PNG file
  local from=$1 to png=$2 started_at sum before
  to=$(other "$from")
  sum=$(sha256sum <"$png" | cut -d' ' -f1)
  before=$(query "${db[$to]}" "SELECT COUNT(*) FROM clipboard_items WHERE kind = 'image'")
  started_at=$(now_ms)
  DISPLAY=${display[$from]} xclip -selection clipboard -t image/png -i "$png"
  image_arrived() {
    [[ $(query "${db[$to]}" "SELECT COUNT(*) FROM clipboard_items WHERE kind = 'image'") -gt $before ]]
  }
  wait_up_to 60 image_arrived || fail "the picture copied on $from did not reach $to"
  took "$from" "$started_at"
  local name stored
  name=$(query "${db[$to]}" "SELECT content FROM clipboard_items WHERE kind = 'image' ORDER BY created_at DESC LIMIT 1")
  stored=$(find "$(images_of "${db[$to]}")" -name "$(basename "$name")" 2>/dev/null | head -1 || true)
  [[ -n $stored && $(sha256sum <"$stored" | cut -d' ' -f1) == "$sum" ]] ||
    fail "the picture stored on $to ('$name') is not the one copied on $from"
  [[ $(query "${db[$to]}" "SELECT origin_device_id FROM clipboard_items WHERE content = $(sql_text "$name")") == "${id[$from]}" ]] ||
    fail "the picture on $to does not name $from as its origin"
  pasted_png_is_copied() {
    [[ $(DISPLAY=${display[$to]} xclip -o -selection clipboard -t image/png 2>/dev/null |
      sha256sum | cut -d' ' -f1) == "$sum" ]]
  }
  wait_for pasted_png_is_copied || fail "the picture from $from is not on the $to clipboard as it was copied"
}

# A text that looks like a credential is kept on its side, marked
# sensitive, and does not travel; the plain text copied after it does.
send_sensitive() {  # from side, secret, the text after it
  local from=$1 to secret=$2
  to=$(other "$from")
  printf '%s' "$secret" | DISPLAY=${display[$from]} xclip -selection clipboard -i
  wait_up_to 30 holds_text "${db[$from]}" "$secret" || fail "$from did not capture the credential"
  [[ $(query "${db[$from]}" "SELECT is_sensitive FROM clipboard_items WHERE content = $(sql_text "$secret")") == 1 ]] ||
    fail "$from did not mark the credential sensitive"
  send_text "$from" "$3"
  [[ $(query "${db[$to]}" "SELECT COUNT(*) FROM clipboard_items WHERE content = $(sql_text "$secret")") == 0 ]] ||
    fail "the sensitive text copied on $from reached $to"
}

# The pictures: a small photo-like one and the recognition stamp.
python3 - "$root/small.png" <<'PY'
import struct, sys, zlib
w, h = 37, 23
rows = b"".join(b"\0" + bytes((x * 7 + y * 3) % 256 for x in range(w) for _ in range(3)) for y in range(h))
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
open(sys.argv[1], "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
                               + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
PY
cp "$source_dir/assets/ocr-stamp.png" "$root/stamp.png"

send_text linux "copied on Linux, pasted on Windows"
send_text windows "copied on Windows, pasted on Linux"
send_text linux "中文剪贴板：从 Linux 到 Windows，你好！"
send_text windows "中文剪贴板：从 Windows 到 Linux，再见。"
send_text linux "mixed ünïcödé — tabs	and
two lines"
send_text windows "emoji 🎉 and 𝄞 beyond the basic plane"
send_image linux "$root/small.png"
send_image windows "$root/stamp.png"
send_sensitive linux "api_key = 'a1b2c3d4e5f6g7h8i9j0k1l2m3n4'" "after the Linux secret"
send_sensitive windows "api_key: z9y8x7w6v5u4t3s2r1q0p9o8n7m6" "after the Windows secret"

# Nothing went back: every item is once in each history, and each side
# names itself as the origin of no item.
for side in linux windows; do
  [[ $(query "${db[$side]}" "SELECT COUNT(*) FROM (SELECT content_hash FROM clipboard_items GROUP BY content_hash HAVING COUNT(*) > 1)") == 0 ]] ||
    fail "an item is twice in the $side history"
  [[ $(query "${db[$side]}" "SELECT COUNT(*) FROM clipboard_items WHERE origin_device_id = $(sql_text "${id[$side]}")") == 0 ]] ||
    fail "an item came back to $side"
done
sleep 1
[[ $(query "$linux_db" "SELECT COUNT(*) FROM clipboard_items WHERE is_sensitive = 0") == \
   $(query "$windows_db" "SELECT COUNT(*) FROM clipboard_items WHERE is_sensitive = 0") ]] ||
  fail "the histories differ in their plain items"

for side in linux windows; do
  on "$side" "$root/$side-skelvoran" --selftest-quit >/dev/null 2>&1 || fail "--selftest-quit did not hand over to $side"
done
figures() {  # from side
  local total=0 t
  for t in ${times[$1]}; do total=$((total + t)); done
  echo "$1 → $(other "$1"): ${counts[$1]} items, ms each:${times[$1]} (mean $((total / counts[$1])) ms)"
}
figures linux
figures windows
echo "Wine LAN sync: paired by address and code, texts and pictures both ways byte for byte, no sensitive item crossed: ok"
