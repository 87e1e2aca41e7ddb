#!/usr/bin/env bash
# For the macOS workflow, on a hosted runner: the disk image's launcher trusts what the Mac trusts and
# nothing that only the build machine has. With Homebrew's CA files moved aside, it reaches a local
# panel service whose CA a keychain marks as a trusted root, and refuses one whose CA it does not know.
#
# Where the trust is set: changing the per-user trust settings asks the user to confirm in a dialog
# (SecTrustSettings.h), which nobody answers on a hosted runner. The administrator's trust settings
# are written as root, through the runner's password-less sudo, and so are the only ones a job can
# set. The certificate itself is kept in a keychain of the job's own, unlocked and on the user's search
# list, so that the job changes no keychain of the machine. A step that might wait for a dialog
# all the same is bounded, and then fails this check instead of hanging the job.
#
# usage: packaging/check_mac_keychain_trust.sh BUILD_DIR PACKAGE_BUILD_DIR
set -euo pipefail

build=${1:?usage: check_mac_keychain_trust.sh BUILD_DIR PACKAGE_BUILD_DIR}
package_build=${2:?usage: check_mac_keychain_trust.sh BUILD_DIR PACKAGE_BUILD_DIR}
panel_dev="$build/tools/panel-dev/panel-dev"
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

say "a service whose CA a keychain of the job's own marks as a trusted root"
start_service "$work/trusted"
security create-keychain -p ketrona-check "$keychain"
security set-keychain-settings "$keychain"  # never locks by itself
security unlock-keychain -p ketrona-check "$keychain"
# shellcheck disable=SC2046  # the search list, one path a word
security list-keychains -d user -s "$keychain" $(security list-keychains -d user | xargs)
security import "$work/trusted/ca.pem" -k "$keychain" -t cert
bounded 120 sudo security add-trusted-cert -d -r trustRoot -p ssl "$work/trusted/ca.pem" ||
  fail "this runner let no trust settings be set without a dialog"

registered() { events "$work/trusted" | grep -q '"event":"token-registered"'; }
start_launcher trusted
eventually registered || fail "the launcher did not register with the service its keychain trusts:
$(cat "$work/trusted/out.txt" "$work/launcher-trusted.out")"
events "$work/trusted" | grep -q '"event":"maintenance-status"' || fail "the maintenance gate did not ask the service"
stop "$launcher_pid"
stop "$service_pid"

say "a service whose CA nothing trusts"
failures_before=$(update_check_failures)
start_service "$work/unknown"
update_check_failed() { (($(update_check_failures) > failures_before)); }
start_launcher unknown
eventually update_check_failed || fail "the launcher's update check did not fail against a CA that nothing trusts:
$(cat "$work/launcher-unknown.out")"
stop "$launcher_pid"
if events "$work/unknown" | grep -E '"event":"(downloads|maintenance-status|token-registered|token-refused)"'; then
  fail "the launcher spoke to a service whose CA nothing trusts"
fi
stop "$service_pid"
say "trust comes from the keychain, and only from there"
