#!/usr/bin/env bash
# Runs the launcher from a build tree against the local panel service, the way a user meets it: the
# tray icon, the signed-in panel in a Chromium app window, the welcome notification, Quit from the
# tray menu. Then tells what happened, from the service's side and from the launcher's log.
#
# usage: run-demo.sh BUILD_DIR
#
# With a desktop of your own (DISPLAY or WAYLAND_DISPLAY set, not root) the launcher runs on it and
# you choose Quit yourself. Otherwise (a headless box, or root) it runs on a virtual desktop made
# here: Xvfb, the trayer tray host and the dunst notification server on a private session bus; the
# script chooses Quit through the tray menu and leaves a screenshot. Desktop programs never run as
# root: under root the launcher (and with it Chromium) runs as the user DEMO_USER (default
# ketrona-demo, made with useradd when missing).
#
# The launcher's home is the demo user's, or BUILD_DIR/demo-home when the launcher runs as you, so
# that the demo's browser profile, its trust in the local CA and any login item stay out of your own.
#
# DEMO_WAIT_SECONDS bounds each wait (default 45).
set -euo pipefail

build=$(cd "${1:?usage: run-demo.sh BUILD_DIR}" && pwd)
wait_seconds=${DEMO_WAIT_SECONDS:-45}
demo_user=${DEMO_USER:-ketrona-demo}
panel_dev="$build/tools/panel-dev/panel-dev"
launcher="$build/src/ketrona-launcher"
log_reader="$build/tools/ketrona-log/ketrona-log"
demo_dir="$build/demo"                     # what this script leaves: screenshot, helper output
service_log="$build/panel-dev.log"         # the request lines of a panel-dev started here
ca_file="$build/panel-dev-state/ca.pem"    # the CA the launcher of this build trusts (its build setting)
seen_file="$demo_dir/notifications.tsv"    # what the virtual desktop's notification server showed
screenshot="$demo_dir/screenshot.png"

# Processes this script started, each stopped by its id at exit; nothing else is touched.
panel_pid="" xvfb_pid="" tray_pid="" bus_pid="" notifier_pid="" launcher_pid="" browser_pid=""
runtime_dir=""  # the virtual desktop user's XDG_RUNTIME_DIR, removed at exit
launcher_session=""
launcher_status=""

say() { printf '\033[1m==> %s\033[0m\n' "$*"; }
fail() { echo "run-demo: $*" >&2; exit 1; }

# Running, not just waiting to be reaped.
alive() { [[ -n $1 ]] && kill -0 "$1" 2>/dev/null && [[ $(ps -o stat= -p "$1") != Z* ]]; }

# The running processes of the launcher's session but its leader: what the launcher started and
# forgot, such as the opener of a downloaded update and the browser that opener starts.
left_by_launcher() {
  ps -o pid=,stat= -s "$launcher_session" 2>/dev/null | awk -v leader="$launcher_session" '$1 != leader && $2 !~ /^Z/ { print $1 }'
}

stop_started_processes() {
  local pids=("$launcher_pid" "$browser_pid" "$notifier_pid" "$bus_pid" "$tray_pid" "$xvfb_pid" "$panel_pid")
  local pid target left deadline=$((SECONDS + 10))
  for pid in "${pids[@]}"; do
    alive "$pid" || continue
    # runuser passes a signal on only after a pause of its own: its one child is ended instead.
    target=$pid
    [[ $(ps -o comm= -p "$pid") == runuser ]] && target=$(pgrep -P "$pid" | head -n 1)
    kill -TERM "${target:-$pid}" 2>/dev/null || true
  done
  # Asked until none is left, since an opener may still be starting its program.
  while [[ -n $launcher_session ]] && left=$(left_by_launcher) && [[ -n $left ]]; do
    if ((SECONDS >= deadline)); then kill -KILL $left 2>/dev/null || true; break; fi
    kill -TERM $left 2>/dev/null || true
    sleep 0.2
  done
  for pid in "${pids[@]}"; do
    while alive "$pid" && ((SECONDS < deadline)); do sleep 0.1; done
    if alive "$pid"; then kill -KILL "$pid" 2>/dev/null || true; fi
  done
  wait 2>/dev/null || true
  if [[ -n $runtime_dir ]]; then rm -rf "$runtime_dir"; fi
}
trap stop_started_processes EXIT
trap 'exit 130' INT TERM

# ---------------------------------------------------------------------------------------------
# Who runs the desktop side, and where.

as_root=false
[[ $(id -u) -eq 0 ]] && as_root=true
if [[ -n ${DISPLAY:-}${WAYLAND_DISPLAY:-} ]] && ! $as_root; then own_desktop=true; else own_desktop=false; fi

# The demo user's command line for COMMAND...: its clean environment (user_env), and runuser under
# root. A command started in the background from it is the process whose id $! gives.
user_argv() {
  if $as_root; then
    argv=(runuser -u "$demo_user" -- env -i "${user_env[@]}" "$@")
  else
    argv=(env -i "${user_env[@]}" "$@")
  fi
}
as_user() { user_argv "$@"; "${argv[@]}"; }

prepare_user() {
  if $as_root; then
    if ! id -u "$demo_user" >/dev/null 2>&1; then
      useradd --create-home --comment "Ketrona demo" "$demo_user"
      say "made the user $demo_user for the desktop programs (they do not run as root)"
    fi
    user_home=$(getent passwd "$demo_user" | cut -d: -f6)
  else
    demo_user=$(id -un)
    user_home="$build/demo-home"
    mkdir -p "$user_home"
  fi
  user_env=(HOME="$user_home" USER="$demo_user" LOGNAME="$demo_user" PATH=/usr/local/bin:/usr/bin:/bin
            LANG=C.UTF-8)
  as_user test -x "$launcher" ||
    fail "$demo_user cannot run $launcher: give others search access to the build's folders"
  as_user test -r "$ca_file" ||
    fail "$demo_user cannot read $ca_file, the CA its launcher trusts: give others read access to it"
}

# Chromium trusts a CA of the user's NSS database; the local service's CA is put there for the demo
# user (or BUILD_DIR/demo-home) only.
trust_local_ca() {
  if ! command -v certutil >/dev/null; then
    echo "  (certutil is missing (Debian: libnss3-tools): Chromium will not trust the local service)"
    return
  fi
  local db="sql:$user_home/.pki/nssdb" name="Ketrona panel-dev CA"
  as_user mkdir -p "$user_home/.pki/nssdb"
  as_user certutil -d "$db" -L >/dev/null 2>&1 ||
    as_user certutil -d "$db" -N --empty-password
  if [[ $(as_user certutil -d "$db" -L -n "$name" -a 2>/dev/null | tr -d '\r') != "$(cat "$ca_file")" ]]; then
    as_user certutil -d "$db" -D -n "$name" >/dev/null 2>&1 || true
    as_user certutil -d "$db" -A -t "C,," -n "$name" -i "$ca_file"
  fi
}

# ---------------------------------------------------------------------------------------------
# The local panel service.

# The events of the running service since this demo began, one JSON object a line; nothing when it
# cannot be asked. A service that was already running remembers earlier ones.
events_before=0
all_events() { "$panel_dev" events 2>/dev/null || true; }
events() { all_events | tail -n +$((events_before + 1)); }

start_panel_service() {
  if "$panel_dev" events >/dev/null 2>&1; then
    say "using the panel service that already answers on 127.0.0.1:8443"
    return
  fi
  say "starting the local panel service (its requests: $service_log)"
  "$panel_dev" >"$service_log" 2>&1 &
  panel_pid=$!
  local _
  for _ in $(seq 100); do
    if grep -q 'listening on' "$service_log" 2>/dev/null; then
      grep '^panel-dev:' "$service_log" | sed 's/^/    /'
      return
    fi
    kill -0 "$panel_pid" 2>/dev/null || break
    sleep 0.1
  done
  cat "$service_log" >&2
  fail "the panel service did not start"
}

queue_welcome() {
  "$panel_dev" notify --title "Welcome to Ketrona" \
    --body "The local panel service says hello. This notification came through the poller." >/dev/null
  say "queued a welcome notification for every device"
}

# ---------------------------------------------------------------------------------------------
# The virtual desktop: X display, tray host, notification server.

# Polls COMMAND... every 0.1 s until it succeeds or the wait is over.
eventually() {
  local deadline=$((SECONDS + wait_seconds))
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}

start_virtual_desktop() {
  local programs=(Xvfb trayer xdotool import dbus-daemon dbus-send dunst notify-send) missing=() p
  for p in "${programs[@]}"; do command -v "$p" >/dev/null || missing+=("$p"); done
  ((${#missing[@]} == 0)) ||
    fail "no desktop here and not installed: ${missing[*]} (Debian: xvfb trayer xdotool imagemagick dbus dunst libnotify-bin)"

  local display_file="$demo_dir/display"
  : >"$display_file"
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$display_file" >"$demo_dir/xvfb.log" 2>&1 &
  xvfb_pid=$!
  eventually grep -q . "$display_file" || fail "Xvfb did not start (see $demo_dir/xvfb.log)"
  display=":$(head -n 1 "$display_file")"
  user_env+=(DISPLAY="$display")

  # Private to the user, and its temporary files' place too, so that they go with it at exit.
  runtime_dir=$(as_user mktemp -d)
  user_env+=(XDG_RUNTIME_DIR="$runtime_dir" TMPDIR="$runtime_dir")

  user_argv trayer --edge top --align right --widthtype request --height 24 --transparent false
  "${argv[@]}" >"$demo_dir/trayer.log" 2>&1 &
  tray_pid=$!
  eventually window_shown --name '^panel$' || fail "the tray host did not start (see $demo_dir/trayer.log)"

  user_argv dbus-daemon --session --nofork --nopidfile --print-address=1
  "${argv[@]}" >"$demo_dir/bus-address" 2>"$demo_dir/bus.log" &
  bus_pid=$!
  eventually grep -q . "$demo_dir/bus-address" || fail "the session bus did not start (see $demo_dir/bus.log)"
  user_env+=(DBUS_SESSION_BUS_ADDRESS="$(head -n 1 "$demo_dir/bus-address")")

  start_notification_server
  say "virtual desktop $display: Xvfb 1280x800, trayer, dunst on a private session bus"
}

# dunst shows the notifications at the top right, keeps them for the screenshot, and writes each one
# it shows (application, title, body) into $seen_file through its script hook.
start_notification_server() {
  cat >"$demo_dir/notification-seen" <<EOF
#!/bin/sh
printf '%s\t%s\t%s\n' "\$DUNST_APP_NAME" "\$DUNST_SUMMARY" "\$DUNST_BODY" >>"$seen_file"
EOF
  chmod 755 "$demo_dir/notification-seen"
  cat >"$demo_dir/dunstrc" <<EOF
[global]
    origin = top-right
    offset = 12x36
    width = 380
    font = Sans 10
    frame_width = 1
    frame_color = "#2f7fd0"
[urgency_normal]
    background = "#ffffff"
    foreground = "#222222"
    timeout = 0
[seen]
    appname = "*"
    script = $demo_dir/notification-seen
EOF
  : >"$seen_file"
  $as_root && chown "$demo_user" "$seen_file"
  user_argv dunst -config "$demo_dir/dunstrc"
  "${argv[@]}" >"$demo_dir/dunst.log" 2>&1 &
  notifier_pid=$!
  eventually notification_server_ready || fail "the notification server did not start (see $demo_dir/dunst.log)"
}

# dunst owns the notification service's name; asked without starting a server on demand.
notification_server_ready() {
  as_user dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.Notifications 2>/dev/null | grep -q 'boolean true'
}

window_shown() { DISPLAY=$display xdotool search --onlyvisible "$@" >/dev/null 2>&1; }

# Chooses Quit in the tray menu: a click on the icon opens the menu, Up wraps to its last entry.
quit_from_tray_menu() {
  local icon="" id size
  for id in $(DISPLAY=$display xdotool search --onlyvisible --class '^Ketrona$' 2>/dev/null); do
    size=$(DISPLAY=$display xdotool getwindowgeometry "$id" | sed -n 's/.*Geometry: \([0-9]*\)x.*/\1/p')
    ((size > 0 && size <= 64)) && icon=$id
  done
  [[ -n $icon ]] || return 1
  eval "$(DISPLAY=$display xdotool getwindowgeometry --shell "$icon")"
  DISPLAY=$display xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 1
  eventually menu_open || return 1
  sleep 0.3  # the menu takes the keyboard once it is shown
  DISPLAY=$display xdotool key Up Return
}
menu_open() { (($(DISPLAY=$display xdotool search --onlyvisible --class '^Ketrona$' 2>/dev/null | wc -l) > 1)); }

# ---------------------------------------------------------------------------------------------
# The launcher.

run_launcher() {
  if $own_desktop; then
    # Your desktop session as it is, with the demo's home.
    say "starting the launcher on your desktop (its home: $user_home)"
    setsid env -u XDG_DATA_HOME -u XDG_CONFIG_HOME HOME="$user_home" "$launcher" >"$demo_dir/launcher.log" 2>&1 &
  else
    say "starting the launcher as $demo_user (home $user_home)"
    user_argv "$launcher"
    setsid "${argv[@]}" >"$demo_dir/launcher.log" 2>&1 &
  fi
  launcher_pid=$!
  launcher_session=$launcher_pid
}

# The launcher process itself: under root it is the only child of runuser.
launcher_process() {
  if $as_root; then pgrep -P "$launcher_pid" | head -n 1; else echo "$launcher_pid"; fi
}

# The app window's browser: the launcher's child with the --app= argument.
find_browser() {
  local process
  process=$(launcher_process) && [[ -n $process ]] || return 1
  browser_pid=$(pgrep -P "$process" -f -- '--app=' | head -n 1) || true
  [[ -n $browser_pid ]]
}

seen_event() { grep -q "\"event\":\"$1\"" <<<"$(events)"; }
delivered() { grep -q '"event":"poll".*"delivered":\[[0-9]' <<<"$(events)"; }
launcher_running() { alive "$launcher_pid"; }
notification_seen() { grep -q $'^Ketrona\tWelcome to Ketrona\t' "$seen_file" 2>/dev/null; }

# Waits until the session is there (token registered, login page consumed, welcome delivered and,
# on the virtual desktop, shown), the launcher has ended, or the time is up.
wait_for_session() {
  local deadline=$((SECONDS + wait_seconds))
  while ((SECONDS < deadline)); do
    [[ -z $browser_pid ]] && find_browser || true
    if seen_event token-registered && seen_event login-ok && delivered && { $own_desktop || notification_seen; }; then
      return
    fi
    launcher_running || return 0
    sleep 0.3
  done
}

take_screenshot() {
  # The page is drawn a moment after it has been served.
  eventually window_shown --name 'Signed in' || true
  sleep 1
  DISPLAY=$display import -window root "$screenshot"
}

quit_chosen=false
end_through_tray() {
  if launcher_running; then
    say "choosing Quit in the tray menu"
    quit_from_tray_menu && quit_chosen=true
    local deadline=$((SECONDS + wait_seconds))
    while launcher_running && ((SECONDS < deadline)); do sleep 0.2; done
  fi
  launcher_running && return 0
  local status=0
  wait "$launcher_pid" || status=$?
  launcher_pid=""
  launcher_status=$status
}

wait_for_user_quit() {
  say "the launcher is running; choose Quit in its tray menu (or press Ctrl-C) to end the demo"
  local status=0
  wait "$launcher_pid" || status=$?
  launcher_pid=""
  launcher_status=$status
  quit_chosen=true
}

# ---------------------------------------------------------------------------------------------
# The account.

# member NAME of a JSON line (texts and plain values only).
member() { sed -n "s/.*\"$1\":\"\{0,1\}\([^\",]*\).*/\1/p"; }

all_good=true
check() {  # check OK TEXT: one line of the account
  if [[ $1 == ok ]]; then echo "  + $2"; else echo "  - $2"; all_good=false; fi
}

# The launcher's log entries since this demo began (the log of the demo's home keeps earlier runs).
log_before=0
all_log() {
  local file="$user_home/.local/share/Ketrona/ketrona_launcher.log"
  [[ -r $file ]] && "$log_reader" "$file" 2>/dev/null || true
}
launcher_log() { all_log | tail -n +$((log_before + 1)); }

print_account() {
  local seen line log
  seen=$(events)
  log=$(launcher_log)
  say "what happened"
  if line=$(grep '"event":"token-registered"' <<<"$seen" | tail -n 1) && [[ -n $line ]]; then
    check ok "token registered, signature valid: device $(member device <<<"$line"), launcher $(member app_version <<<"$line")"
  elif line=$(grep '"event":"token-refused"' <<<"$seen" | tail -n 1) && [[ -n $line ]]; then
    check no "token refused: $(member reason <<<"$line")"
  elif grep -q 'Another instance is already running' <<<"$log"; then
    check no "another launcher already runs here (it holds the single-instance port); quit it first"
  else
    check no "no token registration"
  fi
  if line=$(grep '"event":"login-ok"' <<<"$seen" | tail -n 1) && [[ -n $line ]]; then
    check ok "login page consumed in the app window: signed in as device $(member device <<<"$line")"
  elif line=$(grep '"event":"login-refused"' <<<"$seen" | tail -n 1) && [[ -n $line ]]; then
    check no "login page refused: $(member reason <<<"$line")"
  else
    check no "no browser opened the login page (see $demo_dir/launcher.log)"
  fi
  if line=$(grep '"event":"poll".*"delivered":\[[0-9]' <<<"$seen" | tail -n 1) && [[ -n $line ]]; then
    if $own_desktop; then
      check ok "notifications delivered to the launcher: $(sed -n 's/.*"delivered":\(\[[^]]*\]\).*/\1/p' <<<"$line")"
    elif notification_seen; then
      check ok "notification delivered and shown by dunst: $(grep -m 1 $'^Ketrona\tWelcome' "$seen_file" | cut -f 2,3 | sed 's/\t/: /')"
    else
      check no "notifications delivered to the launcher, but dunst showed none"
    fi
  elif grep -q '"event":"poll"' <<<"$seen"; then
    check no "the launcher polled, but nothing was delivered"
  else
    check no "the launcher did not poll for notifications"
  fi
  if line=$(grep '^\[.*\] \[INFO\] Update available' <<<"$log" | tail -n 1) && [[ -n $line ]]; then
    if grep -q 'Update downloaded; will open installer on exit.' <<<"$log"; then
      echo "  + ${line#*\] \[INFO\] }; downloaded, to be opened at Quit"
    elif grep -q 'Update check failed' <<<"$log"; then
      check no "${line#*\] \[INFO\] }, but the download failed"
    else
      echo "  = ${line#*\] \[INFO\] }; still downloading"
    fi
  else
    echo "  = no update offered (panel-dev offer-update --version V --file F offers one)"
  fi
}

print_ending() {
  local log
  log=$(launcher_log)
  if [[ -z $launcher_status ]]; then
    check no "the launcher did not end after Quit"
  elif ! $quit_chosen; then
    check no "the launcher ended by itself, with status $launcher_status"
  elif [[ $launcher_status == 0 ]] && grep -q '\[INFO\] Launcher exiting\.$' <<<"$log"; then
    check ok "Quit chosen in the tray menu: the launcher logged \"Launcher exiting.\" and ended with status 0"
  else
    check no "Quit chosen in the tray menu, but the launcher ended with status $launcher_status"
  fi
  if [[ -n $browser_pid ]]; then
    local deadline=$((SECONDS + 10))
    while alive "$browser_pid" && ((SECONDS < deadline)); do sleep 0.2; done
    if alive "$browser_pid"; then
      check no "its app window (Chromium, pid $browser_pid) is still open"
    else
      check ok "its app window (Chromium, pid $browser_pid) was closed with it"
      browser_pid=""
    fi
  fi
  if grep -q '\[INFO\] Update disk image opened\.$' <<<"$log"; then
    echo "  + the downloaded update was handed to xdg-open"
  fi
  if [[ -f $screenshot ]]; then echo "  screenshot of the virtual desktop: $screenshot"; fi
}

# ---------------------------------------------------------------------------------------------

[[ -x $panel_dev && -x $launcher && -x $log_reader ]] || fail "build $build first"
mkdir -p "$demo_dir"
rm -f "$screenshot"
start_panel_service
prepare_user
trust_local_ca
$own_desktop || start_virtual_desktop
events_before=$(all_events | wc -l)
log_before=$(all_log | wc -l)
queue_welcome
run_launcher
wait_for_session
if $own_desktop; then
  print_account
  wait_for_user_quit
else
  launcher_running && take_screenshot
  print_account
  end_through_tray
fi
print_ending
$all_good || exit 1
