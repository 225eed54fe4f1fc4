#!/usr/bin/env bash
# A local run keeps to itself: the client that scripts/run-local starts reads and writes its
# settings, data and cache under the run's own folder, and leaves the user's own files as they were.
# Usage (from CTest): tst_runlocal.sh SOURCE_DIR SIM_BIN CLIENT_BIN
set -euo pipefail
root=$1
sim=$2
client=$3
work=$(mktemp -d)
run_pid=""
cleanup() {
  if [ -n "$run_pid" ]; then
    kill -TERM "$run_pid" 2>/dev/null || true
    wait "$run_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  echo "--- run-local's output:" >&2
  cat "$work/run.log" >&2 || true
  exit 1
}

# What run-local runs, taken from this build.
build="$work/build"
mkdir -p "$build/sim" "$build/src/app"
ln -s "$sim" "$build/sim/zelqora-sim"
ln -s "$client" "$build/src/app/zelqora"

# Settings with a remembered account and an old-style remembered password: a client that reads
# them moves the password into its keyring and removes it from the file.
settings_of() {
  printf '[General]\nqv.mac.loginUsername=%s\nqv.mac.rememberPassword=true\nqv.mac.rememberPassword.blob=%s\nqv.mac.themePref=light\n' \
    "$1" "$(printf '%s' "$2" | base64)"
}

# The user of a real client on the same machine.
export HOME="$work/home"
export XDG_CONFIG_HOME="$HOME/.config"
unset XDG_DATA_HOME XDG_CACHE_HOME
user_file="$XDG_CONFIG_HOME/Vantorel/Zelqora.conf"
mkdir -p "$(dirname "$user_file")"
settings_of real-user real-secret >"$user_file"
cp "$user_file" "$work/user-file-before"
touch -d '2020-01-01 00:00' "$user_file"
marker="$work/marker"
touch "$marker"

# An earlier demo run's own settings: once their password has moved into the run's keyring, the
# client has read its settings.
run_file="$build/sim-state/client/config/Vantorel/Zelqora.conf"
mkdir -p "$(dirname "$run_file")"
settings_of demo demo123 >"$run_file"

BUILD_DIR="$build" ZELQORA_SIM_PORT=0 QT_QPA_PLATFORM=offscreen "$root/scripts/run-local" --no-build \
  >"$work/run.log" 2>&1 &
run_pid=$!
user_changed() { ! cmp -s "$user_file" "$work/user-file-before"; }
for _ in $(seq 1 900); do
  grep -q 'rememberPassword.blob' "$run_file" || break
  user_changed && break
  kill -0 "$run_pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$run_pid" 2>/dev/null || fail "run-local ended early"
kill -TERM "$run_pid"
wait "$run_pid" || true
run_pid=""

user_changed && fail "the user's settings file was rewritten: $(cat "$user_file")"
[ "$(stat -c %Y "$user_file")" = "$(date -d '2020-01-01 00:00' +%s)" ] || fail "the user's settings file was written"
touched=$(find "$HOME" -newer "$marker" ! -type d)
[ -z "$touched" ] || fail "the run wrote into the user's home: $touched"
grep -q 'rememberPassword.blob' "$run_file" && fail "the client never read the run's own settings"
grep -q 'qv.mac.loginUsername=demo' "$run_file" || fail "the run's own settings lost their account"
echo "PASS: the local run kept to its own settings"
