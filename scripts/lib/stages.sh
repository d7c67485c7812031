# Stage timing for scripts/test: `stage NAME COMMAND...` runs one stage and
# records how long it took. When the script ends, passed or failed, it prints
# each stage's time and the compiler cache's hit rate over the run.

sv_stage_lines=()
sv_stages_started=$SECONDS
sv_stage_name=
sv_stage_started=
sv_ccache_before=

stage() {
  sv_stage_name=$1
  shift
  sv_stage_started=$SECONDS
  echo "== $sv_stage_name"
  "$@"
  sv_stage_lines+=("$(printf '  %-10s %6d s' "$sv_stage_name" $((SECONDS - sv_stage_started)))")
  sv_stage_name=
}

# Hits and misses so far, from the counters of `ccache --print-stats`.
sv_ccache_counts() {
  ccache --print-stats 2>/dev/null |
    awk '$1 == "direct_cache_hit" || $1 == "preprocessed_cache_hit" { hit += $2 }
         $1 == "cache_miss" { miss += $2 }
         END { print hit + 0, miss + 0 }'
}

# Counts the compiler cache's hits from here on (bootstrap installs ccache).
count_cache_hits() {
  if command -v ccache >/dev/null 2>&1; then sv_ccache_before=$(sv_ccache_counts); fi
}

sv_print_stages() {
  local status=$?
  echo "== stage times"
  local line
  for line in "${sv_stage_lines[@]}"; do echo "$line"; done
  if [ -n "$sv_stage_name" ]; then
    printf '  %-10s %6d s  FAILED\n' "$sv_stage_name" $((SECONDS - sv_stage_started))
  fi
  printf '  %-10s %6d s\n' total $((SECONDS - sv_stages_started))
  if [ -n "$sv_ccache_before" ]; then
    local hit0 miss0 hit1 miss1
    read -r hit0 miss0 <<<"$sv_ccache_before"
    read -r hit1 miss1 <<<"$(sv_ccache_counts)"
    local hits=$((hit1 - hit0)) calls=$((hit1 - hit0 + miss1 - miss0))
    if [ "$calls" -gt 0 ]; then
      echo "  compiler cache: $hits hits of $calls compilations ($((100 * hits / calls)) %)"
    fi
  fi
  return "$status"
}
trap sv_print_stages EXIT
