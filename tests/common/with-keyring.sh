#!/usr/bin/env bash
# Runs a test inside the current session bus with a fresh, unlocked Secret Service in a temporary HOME.
# Usage (from CTest): dbus-run-session -- with-keyring.sh TEST [ARGS...]
set -euo pipefail
export HOME=$(mktemp -d)
export XDG_DATA_HOME=$HOME/.local/share XDG_CONFIG_HOME=$HOME/.config XDG_RUNTIME_DIR=$HOME/run
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# Without a display an unlock prompt fails at once instead of waiting for a person.
unset DISPLAY WAYLAND_DISPLAY

keyring_pid=""
cleanup() {
    # Only the daemon started here, found by its bus name; never a broad kill.
    if [[ -n "$keyring_pid" ]]; then
        kill "$keyring_pid" 2>/dev/null || true
    fi
    rm -rf "$HOME"
}
trap cleanup EXIT

# A new login keyring is created with this password and left unlocked; the daemon prints noise on stdout.
printf 'zq-test-keyring' | gnome-keyring-daemon --daemonize --unlock --components=secrets >/dev/null

bus_call() {
    gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method "org.freedesktop.DBus.$1" org.freedesktop.secrets 2>/dev/null
}
for _ in $(seq 1 50); do
    if bus_call NameHasOwner | grep -q true; then
        break
    fi
    sleep 0.1
done
keyring_pid=$(bus_call GetConnectionUnixProcessID | grep -o '[0-9]\+' | tail -n 1 || true)
if [[ -z "$keyring_pid" ]]; then
    echo "with-keyring: the Secret Service did not come up" >&2
    exit 1
fi

"$@"
