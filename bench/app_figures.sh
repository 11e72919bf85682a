#!/usr/bin/env bash
# The application's figures as a user would feel them, on a release build under its
# own Xvfb and tray, in a temporary home:
#   - the time from the process start to the dot in the tray, and to the first
#     payload in the pages (both pages loaded and given the day);
#   - the CPU the process uses while idle between refreshes (over IDLE_SECONDS);
#   - its resident memory (and that of its web processes) after SOAK_SECONDS.
# Usage: bench/app_figures.sh [--sample] ; IDLE_SECONDS (default 60) and SOAK_SECONDS
# (default 3600) set the two windows, JOBS (default 2) the compilers of the build.
# Without --sample the live engine runs against no recorder at all (its "can't reach
# screenpipe" state).
set -euo pipefail
cd "$(dirname "$0")/.."
idle="${IDLE_SECONDS:-60}"
soak="${SOAK_SECONDS:-3600}"
sample=0
[ "${1:-}" = "--sample" ] && sample=1

dir="${BUILD_DIR:-build-release}"
generator=()
if command -v ninja >/dev/null && [ ! -f "$dir/Makefile" ]; then generator=(-G Ninja); fi
cmake -S . -B "$dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DTIDEWELL_TESTS=OFF >/dev/null
cmake --build "$dir" --target tidewell -j"${JOBS:-2}" >/dev/null
binary="$(pwd)/$dir/bin/tidewell"

home="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$home"
}
trap cleanup EXIT

display=:$((90 + RANDOM % 400))
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY="$display"
for _ in $(seq 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
trayer --edge top --align right --widthtype pixel --width 120 --heighttype pixel --height 24 \
  --transparent false >/dev/null 2>&1 &
pids+=($!)
sleep 1

mkdir -p "$home/run" && chmod 700 "$home/run"
export HOME="$home/home" XDG_DATA_HOME="$home/home/.local/share" \
  XDG_STATE_HOME="$home/home/.local/state" XDG_CONFIG_HOME="$home/home/.config" \
  XDG_CACHE_HOME="$home/home/.cache" XDG_RUNTIME_DIR="$home/run"
export TIDEWELL_SKIP_ONBOARDING=1
unset TIDEWELL_STUB TIDEWELL_NO_REFRESH
if [ "$sample" = 1 ]; then export TIDEWELL_STUB=1; fi
mkdir -p "$XDG_DATA_HOME/Tidewell"
# No recorder listens on this port.
echo '{"screenpipe_url":"http://127.0.0.1:9","onboarded":true}' >"$XDG_DATA_HOME/Tidewell/config.json"
log="$XDG_STATE_HOME/Tidewell/tidewell.log"

now_ms() { date +%s%3N; }
start=$(now_ms)
"$binary" >"$home/stdout.txt" 2>&1 &
app=$!
pids+=("$app")

dot_ms="" payload_ms=""
for _ in $(seq 600); do
  if [ -z "$dot_ms" ]; then
    id=$(xdotool search --name '^Tidewell: drag down' 2>/dev/null | head -1 || true)
    if [ -n "$id" ] && xdotool getwindowgeometry --shell "$id" | grep -q '^X=[1-9]'; then
      dot_ms=$(($(now_ms) - start))
    fi
  fi
  if [ -z "$payload_ms" ] && [ -f "$log" ] && grep -q 'Tidewell\[drag\] page loaded' "$log" &&
    grep -q 'Tidewell\[cmd\] page loaded' "$log"; then
    payload_ms=$(($(now_ms) - start))
  fi
  [ -n "$dot_ms" ] && [ -n "$payload_ms" ] && break
  sleep 0.05
done
echo "engine:            $([ "$sample" = 1 ] && echo sample || echo live, no recorder)"
echo "start to dot:      ${dot_ms:-not seen} ms"
echo "start to payload:  ${payload_ms:-not seen} ms"

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)
sleep 5 # the first refresh settles
before=$(ticks "$app")
sleep "$idle"
after=$(ticks "$app")
echo "idle CPU:          $(awk -v t=$((after - before)) -v hz="$hz" -v s="$idle" \
  'BEGIN { printf "%.2f %% of one core over %d s", 100 * t / hz / s, s }')"

sleep "$((soak > idle ? soak - idle : 0))"
rss() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }
children=0
for c in $(pgrep -P "$app" || true); do children=$((children + $(rss "$c"))); done
echo "RSS after ${soak} s: $(($(rss "$app") / 1024)) MB (web processes: $((children / 1024)) MB)"
