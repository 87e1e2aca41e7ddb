#!/usr/bin/env bash
# Runs the launcher from a build tree against the local panel service, then tells what happened
# from the service's side: the token registration, the sign-in, the notifications delivered.
#
# usage: run-demo.sh BUILD_DIR
# DEMO_WAIT_SECONDS bounds the wait for those three steps (default 45).
set -euo pipefail

build=$(cd "${1:?usage: run-demo.sh BUILD_DIR}" && pwd)
wait_seconds=${DEMO_WAIT_SECONDS:-45}
panel_dev="$build/tools/panel-dev/panel-dev"
launcher="$build/src/ketrona-launcher"
service_log="$build/panel-dev.log"  # the request lines of a panel-dev started here

panel_pid=""     # set only when this script started panel-dev; only that one is stopped
launcher_pid=""

say() { printf '\033[1m==> %s\033[0m\n' "$*"; }

stop_started_processes() {
  if [[ -n $launcher_pid ]] && kill -0 "$launcher_pid" 2>/dev/null; then
    kill -TERM "$launcher_pid" 2>/dev/null || true
    wait "$launcher_pid" 2>/dev/null || true
  fi
  if [[ -n $panel_pid ]]; then
    kill -TERM "$panel_pid" 2>/dev/null || true
    wait "$panel_pid" 2>/dev/null || true
  fi
}
trap stop_started_processes EXIT
trap 'exit 130' INT TERM

# The events of the running service, one JSON object a line; nothing when it cannot be asked.
events() { "$panel_dev" events 2>/dev/null || true; }

start_panel_service() {
  if "$panel_dev" events >/dev/null 2>&1; then
    say "using the panel service that already answers on 127.0.0.1:8443"
    return
  fi
  say "starting the local panel service (its requests: $service_log)"
  "$panel_dev" >"$service_log" 2>&1 &
  panel_pid=$!
  for _ in $(seq 100); do
    if grep -q 'listening on' "$service_log" 2>/dev/null; then
      grep '^panel-dev:' "$service_log" | sed 's/^/    /'
      return
    fi
    kill -0 "$panel_pid" 2>/dev/null || break
    sleep 0.1
  done
  cat "$service_log" >&2
  echo "run-demo: the panel service did not start" >&2
  exit 1
}

queue_welcome() {
  "$panel_dev" notify --title "Welcome to Ketrona" \
    --body "The local panel service says hello. This notification came through the poller." >/dev/null
  say "queued a welcome notification for every device"
}

run_launcher() {
  say "starting the launcher"
  "$launcher" &
  launcher_pid=$!
}

# Waits until the service has seen the three steps, the launcher has ended, or the time is up.
wait_for_session() {
  local deadline=$((SECONDS + wait_seconds)) seen
  while ((SECONDS < deadline)); do
    seen=$(events)
    if grep -q '"event":"token-registered"' <<<"$seen" && grep -q '"event":"login-ok"' <<<"$seen" &&
      grep -q '"event":"poll".*"delivered":\[[0-9]' <<<"$seen"; then
      return
    fi
    kill -0 "$launcher_pid" 2>/dev/null || { sleep 1; return; }
    sleep 0.5
  done
}

# member NAME of a JSON line (texts and plain values only).
member() { sed -n "s/.*\"$1\":\"\{0,1\}\([^\",]*\).*/\1/p"; }

print_account() {
  local seen line
  seen=$(events)
  say "what the panel service saw"
  if line=$(grep '"event":"token-registered"' <<<"$seen" | tail -n 1) && [[ -n $line ]]; then
    echo "  + token registered, signature valid: device $(member device <<<"$line"), launcher $(member app_version <<<"$line")"
  elif line=$(grep '"event":"token-refused"' <<<"$seen" | tail -n 1) && [[ -n $line ]]; then
    echo "  - token refused: $(member reason <<<"$line")"
  else
    echo "  - no token registration"
  fi
  if line=$(grep '"event":"login-ok"' <<<"$seen" | tail -n 1) && [[ -n $line ]]; then
    echo "  + login page opened by the browser: signed in as device $(member device <<<"$line")"
  elif line=$(grep '"event":"login-refused"' <<<"$seen" | tail -n 1) && [[ -n $line ]]; then
    echo "  - login page refused: $(member reason <<<"$line")"
  else
    echo "  - no browser opened the login page (no browser or no display here?)"
  fi
  if line=$(grep '"event":"poll".*"delivered":\[[0-9]' <<<"$seen" | tail -n 1) && [[ -n $line ]]; then
    echo "  + notifications delivered: $(sed -n 's/.*"delivered":\(\[[^]]*\]\).*/\1/p' <<<"$line")"
  elif grep -q '"event":"poll"' <<<"$seen"; then
    echo "  - the launcher polled, but nothing was delivered"
  else
    echo "  - the launcher did not poll for notifications"
  fi
}

wait_for_launcher() {
  if kill -0 "$launcher_pid" 2>/dev/null; then
    say "the launcher is still running; choose Quit in its tray menu (or press Ctrl-C) to end the demo"
  fi
  local status=0
  wait "$launcher_pid" || status=$?
  launcher_pid=""
  say "the launcher ended with status $status"
}

[[ -x $panel_dev && -x $launcher ]] || { echo "run-demo: build $build first" >&2; exit 1; }
start_panel_service
queue_welcome
run_launcher
wait_for_session
print_account
wait_for_launcher
