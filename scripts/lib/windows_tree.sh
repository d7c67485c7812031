# Shared by the scripts that configure a Windows tree (scripts/test-windows,
# scripts/package-windows). Sourced, not run.

# Prints --fresh when the tree $1 was configured against another library
# prefix than $2: what CMake found in the old prefix stays in its cache
# otherwise, and the tree would go on building against the old libraries.
# A cache that names a sibling of $2 (the prefix of another recipe) counts
# too, so a tree that was given the new prefix once already is mended.
sv_windows_fresh_flag() {
  local cache=$1/CMakeCache.txt configured
  [ -f "$cache" ] || return 0
  configured=$(sed -n 's/^SV_WINDOWS_DEPS_PREFIX:[A-Z]*=//p' "$cache")
  if [ "$configured" != "$2" ] ||
    grep -o "${2%/*}/[^/;\" ]*" "$cache" | grep -qvxF "$2"; then
    echo --fresh
  fi
}
