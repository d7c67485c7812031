#!/usr/bin/env bash
# scripts/windows-deps packs a built prefix with --archive, and another cache folder takes it
# from SV_WINDOWS_DEPS_ARCHIVES instead of building it: unpacked, with the names of the folder
# it was built in rewritten to its own in its text files; an archive whose sum does not match
# is left alone and the prefix is built. The script runs from a copy of the tree whose recipe
# is a stand-in that makes a small prefix and counts its builds.
set -euo pipefail
scripts=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

mkdir -p "$work/tree/scripts/lib"
cp "$scripts/windows-deps" "$work/tree/scripts/"
cp -r "$scripts/windows-deps-patches" "$work/tree/scripts/"
cat >"$work/tree/scripts/lib/windows_deps_recipe.sh" <<'RECIPE'
#!/usr/bin/env bash
set -euo pipefail
case $1 in
  versions) echo "stand-in 1.0" ;;
  build)
    echo "$2" >>"$(dirname "$0")/builds"
    mkdir -p "$2/lib/pkgconfig" "$2/lib/cmake/Qt6" "$2/bin"
    printf 'prefix=%s\nName: SQLite\n' "$2" >"$2/lib/pkgconfig/sqlite3.pc"
    printf 'set(_qt_prefix "%s")\n' "$2" >"$2/lib/cmake/Qt6/Qt6Paths.cmake"
    printf 'MZ\0%s\0' "$2" >"$2/bin/Qt6Core.dll"
    touch "$2/.complete"
    ;;
esac
RECIPE
chmod +x "$work/tree/scripts/lib/windows_deps_recipe.sh"
deps="$work/tree/scripts/windows-deps"
builds="$work/tree/scripts/lib/builds"
build_count() { if [ -e "$builds" ]; then wc -l <"$builds"; else echo 0; fi; }

built=$(XDG_CACHE_HOME="$work/built" "$deps" --archive "$work/archives" | tail -n1)
hash=$(basename "$built")
[ "$(build_count)" -eq 1 ] || fail "--archive did not build the missing prefix once"
(cd "$work/archives" && sha256sum -c --quiet "$hash.sha256") || fail "the sum does not match"
[ "$(XDG_CACHE_HOME="$work/built" "$deps" | tail -n1)" = "$built" ] || fail "a second run differs"
[ "$(build_count)" -eq 1 ] || fail "a complete prefix was built again"

taken=$(XDG_CACHE_HOME="$work/fresh" SV_WINDOWS_DEPS_ARCHIVES="$work/archives" "$deps" | tail -n1)
[ "$taken" = "$work/fresh/skelvoran-windows-deps/$hash" ] || fail "prints $taken"
[ "$(build_count)" -eq 1 ] || fail "the prefix was built, not unpacked"
[ -e "$taken/.complete" ] || fail "the unpacked prefix has no completion mark"
grep -qxF "prefix=$taken" "$taken/lib/pkgconfig/sqlite3.pc" || fail "the package file is not rewritten"
grep -qF "\"$taken\"" "$taken/lib/cmake/Qt6/Qt6Paths.cmake" || fail "the CMake file is not rewritten"
if grep -rqIF "$built" "$taken"; then fail "a text file still names the folder it was built in"; fi
cmp -s "$built/bin/Qt6Core.dll" "$taken/bin/Qt6Core.dll" || fail "a binary file was changed"
[ -z "$(find "$work/fresh/skelvoran-windows-deps" -maxdepth 1 -name '.unpack-*')" ] ||
  fail "the staging folder is left"

sed -i 's/^./x/' "$work/archives/$hash.sha256"
other=$(XDG_CACHE_HOME="$work/other" SV_WINDOWS_DEPS_ARCHIVES="$work/archives" "$deps" \
  2>"$work/stderr" | tail -n1)
[ "$(build_count)" -eq 2 ] || fail "an archive whose sum does not match was unpacked"
grep -qF "does not match" "$work/stderr" || fail "the mismatch is not reported"
[ -e "$other/.complete" ] || fail "the prefix was not built after the mismatch"
echo "windows-deps archives: ok"
