#!/usr/bin/env bash
# For the macOS workflow, on a hosted runner: macOS's own verifier decides what the disk image's
# launcher trusts, and nothing that only the build machine has. With Homebrew's CA files moved aside:
# - a local panel service whose CA the administrator's trust settings mark as a trusted root for SSL is
#   reached, and the launcher runs there as the end-to-end tests run it on Linux (the registration,
#   the menu-bar item, a stop signal ending it with "Launcher exiting.");
# - one whose CA they mark "Never Trust" for SSL is refused, as is one whose CA nothing trusts;
# - the build tree's launcher, given a CA that no keychain knows as its extra CA, reaches that CA's
#   service: the CA went to macOS's verifier as an anchor beside the system's, which only the
#   launcher's own path does (a libcurl that asked Apple's verifier on its own would not know it).
#
# Where the trust is set: changing the per-user trust settings asks the user to confirm in a dialog
# (SecTrustSettings.h), which nobody answers on a hosted runner. The administrator's trust settings
# are written as root, through the runner's password-less sudo, once the workflow has let the
# authorisation database allow it ("com.apple.trust-settings.admin"; macOS 14 runners take that, 15
# refuses it); they are the only ones a job can set. The certificates themselves are kept in a
# keychain of the job's own, unlocked and on the user's search list, so that the job changes no
# keychain of the machine. A step that might wait for a dialog all the same is bounded, and then
# fails this check instead of hanging the job.
#
# usage: packaging/check_mac_keychain_trust.sh BUILD_DIR PACKAGE_BUILD_DIR
set -euo pipefail

build=${1:?usage: check_mac_keychain_trust.sh BUILD_DIR PACKAGE_BUILD_DIR}
package_build=${2:?usage: check_mac_keychain_trust.sh BUILD_DIR PACKAGE_BUILD_DIR}
panel_dev="$build/tools/panel-dev/panel-dev"
launcher_under_test="$build/tests/launcher-under-test"
ketrona_log="$build/tools/ketrona-log/ketrona-log"
listen=127.0.0.1:8443  # where a launcher built with the default settings looks for its service
work=$(mktemp -d)
keychain="$work/trust.keychain-db"

say() { printf '\033[1m==> %s\033[0m\n' "$*"; }
fail() {
  printf 'keychain trust check: %s\n' "$*" >&2
  exit 1
}
# Runs a command, ended after $1 seconds (macOS has no timeout(1)).
bounded() {
  local seconds=$1
  shift
  perl -e 'alarm shift; exec @ARGV' "$seconds" "$@"
}

moved=()
started=()
cleanup() {
  local pid path
  for pid in "${started[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  for path in "${moved[@]}"; do mv "$path.aside" "$path"; done
  if [[ -d $work/image ]]; then hdiutil detach -quiet "$work/image" || true; fi
  security delete-keychain "$keychain" 2>/dev/null || true
}
trap cleanup EXIT

# Starts the local service with the given state directory (a CA of its own) and waits until it listens.
start_service() {
  local state=$1
  mkdir -m 700 "$state"
  "$panel_dev" --listen "$listen" --state-dir "$state" >"$state/out.txt" 2>&1 &
  service_pid=$!
  started+=("$service_pid")
  for _ in $(seq 150); do
    grep -q 'listening on' "$state/out.txt" && return
    sleep 0.2
  done
  fail "panel-dev did not start: $(cat "$state/out.txt")"
}

# Ends a process this script started, by its id: SIGTERM first (the launcher quits and ends its browser
# window), then SIGKILL.
stop() {
  local pid=$1
  kill -TERM "$pid" 2>/dev/null || true
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

# Starts the disk image's launcher, its output in $work/launcher-$1.out.
start_launcher() {
  "$launcher" >"$work/launcher-$1.out" 2>&1 &
  launcher_pid=$!
  started+=("$launcher_pid")
}

# Runs the command every half second until it succeeds; false after a minute.
eventually() {
  for _ in $(seq 120); do
    "$@" && return 0
    sleep 0.5
  done
  return 1
}

# The requests the service running with state directory $1 has seen, one JSON object a line.
events() { "$panel_dev" events --listen "$listen" --state-dir "$1"; }

update_check_failures() { { "$ketrona_log" 2>/dev/null || true; } | grep -c 'Update check failed (continuing)\.' || true; }
# Whether the launcher's log has the record since the check began.
logged() { { "$ketrona_log" 2>/dev/null || true; } | tail -n "+$((log_lines_before + 1))" | grep -qF "$1"; }

# Sets the administrator's trust settings for the CA in PEM file $1 to $2 (trustRoot or deny) for SSL,
# its certificate kept in the job's keychain.
trust_in_admin_settings() {
  security import "$1" -k "$keychain" -t cert
  bounded 120 sudo security add-trusted-cert -d -r "$2" -p ssl "$1" ||
    fail "this runner let no trust settings be set without a dialog"
}

# Runs the disk image's launcher against the running service with state directory $1 until the update
# check has failed, and fails this check when it spoke to the service at all.
refused_by_the_launcher() {
  local state=$1 failures_before
  failures_before=$(update_check_failures)
  update_check_failed() { (($(update_check_failures) > failures_before)); }
  start_launcher "$(basename "$state")"
  eventually update_check_failed || fail "the launcher's update check did not fail against $(basename "$state"):
$(cat "$work/launcher-$(basename "$state").out")"
  stop "$launcher_pid"
  if events "$state" | grep -E '"event":"(downloads|maintenance-status|token-registered|token-refused)"'; then
    fail "the launcher spoke to the service of $(basename "$state")"
  fi
  stop "$service_pid"
}

say "the disk image's launcher"
dmgs=("$package_build"/packages/*.dmg)
[[ -f ${dmgs[0]} ]] || fail "no disk image in $package_build/packages"
hdiutil attach -nobrowse -readonly -noverify -mountpoint "$work/image" "${dmgs[0]}" >/dev/null
launcher="$work/image/Ketrona.app/Contents/MacOS/Ketrona"
[[ -x $launcher ]] || fail "no launcher at $launcher"

say "Homebrew's CA files moved aside"
brew_etc="$(brew --prefix)/etc"
for path in "$brew_etc/openssl@3/cert.pem" "$brew_etc/openssl@3/certs" "$brew_etc/ca-certificates"; do
  if [[ -e $path || -L $path ]]; then
    mv "$path" "$path.aside"
    moved+=("$path")
  fi
done

log_lines_before=$({ "$ketrona_log" 2>/dev/null || true; } | wc -l | tr -d ' ')
security create-keychain -p ketrona-check "$keychain"
security set-keychain-settings "$keychain"  # never locks by itself
security unlock-keychain -p ketrona-check "$keychain"
# shellcheck disable=SC2046  # the search list, one path a word
security list-keychains -d user -s "$keychain" $(security list-keychains -d user | xargs)

say "a service whose CA the administrator's trust settings mark as a trusted root for SSL"
start_service "$work/trusted"
trust_in_admin_settings "$work/trusted/ca.pem" trustRoot
registered() { events "$work/trusted" | grep -q '"event":"token-registered"'; }
started_its_item() { logged "Menu-bar item started."; }
start_launcher trusted
eventually registered || fail "the launcher did not register with the service the Mac trusts:
$(cat "$work/trusted/out.txt" "$work/launcher-trusted.out")"
events "$work/trusted" | grep -q '"event":"maintenance-status"' || fail "the maintenance gate did not ask the service"
eventually started_its_item || fail "the launcher put no item in the menu bar:
$(cat "$work/launcher-trusted.out")"
stop "$launcher_pid"
logged "Launcher exiting." || fail "the stop signal did not end the launcher as Quit does:
$(cat "$work/launcher-trusted.out")"
stop "$service_pid"

say "a service whose CA they mark \"Never Trust\" for SSL"
start_service "$work/never"
trust_in_admin_settings "$work/never/ca.pem" deny
refused_by_the_launcher "$work/never"

say "a service whose CA nothing trusts"
start_service "$work/unknown"
refused_by_the_launcher "$work/unknown"

say "the build tree's launcher, given as its extra CA one that no keychain knows"
start_service "$work/anchor"
start_anchor_launcher() {
  mkdir -p "$work/no-tools"
  "$launcher_under_test" --profile linux --hwid KEYCHAIN-CHECK --tools "$work/no-tools" \
    --server "https://$listen" --ca "$work/anchor/ca.pem" >"$work/launcher-anchor.out" 2>&1 &
  launcher_pid=$!
  started+=("$launcher_pid")
}
anchored() { events "$work/anchor" | grep -q '"event":"token-registered"'; }
start_anchor_launcher
eventually anchored || fail "the extra CA did not reach macOS's verifier as an anchor:
$(cat "$work/anchor/out.txt" "$work/launcher-anchor.out")"
stop "$launcher_pid"
stop "$service_pid"
say "macOS's verifier decides, with the build's extra CA beside the system's"
