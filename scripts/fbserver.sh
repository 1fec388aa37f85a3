#!/usr/bin/env bash
# Starts or stops a Firebird server on loopback (localhost:3050) for the tests
# that need real logins and remote connection strings. There is no service
# manager here: the server runs in the background as user firebird.
#
# Test logins (settable through the environment):
#   SYSDBA  / KERV_TEST_SYSDBA_PASSWORD   (default "masterkey")
#   planer  / KERV_TEST_PLANER_PASSWORD   (default "wertyn5038")
# Test databases live in KERV_TEST_SERVER_DIR (default /tmp/kerv-fbserver).
set -euo pipefail
sysdba_pw=${KERV_TEST_SYSDBA_PASSWORD:-masterkey}
planer_pw=${KERV_TEST_PLANER_PASSWORD:-wertyn5038}
dir=${KERV_TEST_SERVER_DIR:-/tmp/kerv-fbserver}
secdb=/var/lib/firebird/3.0/system/security3.fdb
pidfile=/tmp/kerv-fbserver.pid

running() { [ -f "$pidfile" ] && kill -0 "$(cat "$pidfile")" 2>/dev/null; }

listening() { (exec 3<>/dev/tcp/127.0.0.1/3050) 2>/dev/null; }

stop() {
  if running; then
    kill "$(cat "$pidfile")" 2>/dev/null || true
    for _ in $(seq 50); do running || break; sleep 0.1; done
  fi
  rm -f "$pidfile"
  # A server left by the package installer or an earlier run holds the security database.
  pkill -x firebird 2>/dev/null || true
  pkill -x fbguard 2>/dev/null || true
  for _ in $(seq 50); do pgrep -x firebird >/dev/null || break; sleep 0.1; done
}

set_users() {
  # The server is down: change the security database through an embedded connection.
  # Passwords go through standard input only, never on a command line.
  FIREBIRD=/usr/lib/x86_64-linux-gnu/firebird/3.0 isql-fb -q -user SYSDBA "$secdb" >/dev/null <<SQL
create or alter user SYSDBA password '${sysdba_pw//\'/\'\'}' using plugin Srp;
create or alter user PLANER password '${planer_pw//\'/\'\'}' using plugin Srp;
commit;
SQL
}

start() {
  stop
  set_users
  mkdir -p "$dir"
  chown firebird:firebird "$dir"
  chmod 0777 "$dir"
  su -s /bin/sh firebird -c 'exec /usr/sbin/firebird' </dev/null >/tmp/kerv-fbserver.log 2>&1 &
  echo $! > "$pidfile"
  for _ in $(seq 100); do
    if listening; then echo "Firebird server listening on localhost:3050"; return 0; fi
    running || break
    sleep 0.1
  done
  echo "Firebird server did not start; see /tmp/kerv-fbserver.log" >&2
  return 1
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  *) echo "usage: $0 start|stop" >&2; exit 2 ;;
esac
