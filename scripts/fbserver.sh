#!/usr/bin/env bash
# A Firebird server of the test run's own, for the tests that need real logins
# and host:path database names.
#
#   scripts/fbserver.sh run COMMAND [ARG...]
#
# lays out a server root in a fresh folder (its own firebird.conf, security
# database, lock, temporary and log files), starts the server program as the
# user who runs this script on a free port of 127.0.0.1, runs COMMAND with the
# server named in its environment, then stops the server by its process id and
# removes the folder. The tests read:
#   KERV_TEST_SERVER_HOST, KERV_TEST_SERVER_PORT   where the server listens
#   KERV_TEST_SERVER_DIR                           the folder it creates the tests' databases in
#   KERV_TEST_SYSDBA_PASSWORD                      SYSDBA's password
#   KERV_TEST_PLANER_PASSWORD                      PLANER's password (the worker's owner-lookup login)
# The passwords are made anew for every run. They reach the server's security
# database through a pipe and COMMAND through its environment, never a command
# line, a file or the terminal. When the server cannot start, this says so in
# one line and COMMAND runs without them: the server tests skip.
#
#   scripts/fbserver.sh check-machine COMMAND [ARG...]
#
# shows that COMMAND (the CI runs ./run.sh test under it) leaves a Firebird
# server of the machine alone. It starts a stand-in for one, a server like the
# above with a SYSDBA password of its own, on 127.0.0.1:3050 when that port is
# free (else on a free port, leaving whatever holds 3050 alone), runs COMMAND,
# and fails unless afterwards the stand-in still runs (the same process), still
# takes its own password, and the machine's Firebird configuration (and, when
# no server of the machine's can be holding it, its security database) is
# unchanged. Changes in the machine's Firebird log folder are shown, not failed:
# every embedded engine on the machine may log there. COMMAND never sees the
# stand-in's password.
#
# Nothing here starts, stops, signals or reconfigures the machine's own Firebird
# (its service, /etc/firebird, /var/lib/firebird, /var/log/firebird): the
# server reads its configuration, plugins and messages from its own root only
# (FIREBIRD_BOOT_BUILD), and only processes started here are signalled, by id.
set -euo pipefail

server_program=${KERV_FIREBIRD_SERVER:-/usr/sbin/firebird}
lib=/usr/lib/x86_64-linux-gnu/firebird/3.0
[ -d "$lib" ] || lib=$(dirname "$(dpkg -L firebird3.0-server-core 2>/dev/null | grep '/plugins/libEngine12.so$' | head -n 1)")/..

root=""           # the server's folder, made and removed here
port=""
pid=""            # the server process and its start time (field 22 of /proc/PID/stat)
pid_start=""
sysdba_pw=""
planer_pw=""
why=""            # why the server did not start

# A password of 24 letters and digits from the kernel's random source.
password() { LC_ALL=C tr -dc 'A-Za-z0-9' </dev/urandom 2>/dev/null | head -c 24 || true; }

start_time() { awk '{ print $22 }' "/proc/$1/stat" 2>/dev/null || true; }

# True while the process started here runs: the same pid with the same start
# time (never a later process that got the number), and not ended.
ours() {
  [ -n "$pid" ] || return 1
  local state
  state=$(awk '{ print $3 }' "/proc/$pid/stat" 2>/dev/null) || return 1
  [ "$state" != Z ] && [ "$(start_time "$pid")" = "$pid_start" ]
}

# True when something listens on the TCP port (IPv4 or IPv6, any address).
port_in_use() {
  local hex
  hex=$(printf ':%04X' "$1")
  awk -v p="$hex" 'FNR > 1 && $4 == "0A" && substr($2, length($2) - 4) == p { found = 1 } END { exit !found }' \
    /proc/net/tcp /proc/net/tcp6 2>/dev/null
}

# A port nobody listens on, below the kernel's range for outgoing connections.
free_port() {
  local p
  for _ in $(seq 50); do
    p=$((20000 + RANDOM % 12000))
    port_in_use "$p" || { echo "$p"; return 0; }
  done
  return 1
}

# The environment of the engine and the tools that work on the root's files:
# configuration, plugins, messages and log from the root, locks in its own folder.
root_env() {
  env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin FIREBIRD="$root" FIREBIRD_BOOT_BUILD=1 \
    FIREBIRD_LOCK="$root/lock" FIREBIRD_TMP="$root/tmp" "$@"
}

# Lays out the root in a fresh folder: links to the installed engine's files, and
# copies of the modules the engine refuses to load through a link from a root of
# its own (the engine, the login plugin and the character sets).
make_root() {
  local made f
  made=$(mktemp -d "${TMPDIR:-/tmp}/kerv-fbserver.XXXXXX" 2>/dev/null) || { why="no folder could be made in ${TMPDIR:-/tmp}"; return 1; }
  root=$(cd -P "$made" && pwd) && [ -n "$root" ] || { root=$made; why="no folder could be made"; return 1; }
  mkdir -p "$root/plugins" "$root/intl" "$root/lock" "$root/tmp" "$root/db" || { why="no folders in $root"; return 1; }
  for f in firebird.msg lib UDF plugins.conf; do
    ln -s "$lib/$f" "$root/$f" || { why="no $lib/$f"; return 1; }
  done
  cp "$lib/plugins/libEngine12.so" "$lib/plugins/libSrp.so" "$root/plugins/" &&
    cp "$lib/intl/libfbintl.so" "$root/intl/" &&
    ln -s "$lib/intl/fbintl.conf" "$root/intl/fbintl.conf" || { why="the engine's files are missing in $lib"; return 1; }
}

write_conf() {
  cat > "$root/firebird.conf" <<CONF
ServerMode = Super
RemoteServicePort = $port
RemoteBindAddress = 127.0.0.1
SecurityDatabase = $root/security3.fdb
UdfAccess = None
AuthServer = Srp
UserManager = Srp
CONF
}

# A new security database with the users and passwords of this run (PLANER only
# when it has one), set through an embedded connection while no server runs on it.
make_security_database() {
  local out planer=""
  [ -n "$planer_pw" ] && planer="create user PLANER password '$planer_pw' using plugin Srp;"
  if ! out=$(printf "create database '%s';\ncreate user SYSDBA password '%s' using plugin Srp;\n%s\ncommit;\n" \
               "$root/security3.fdb" "$sysdba_pw" "$planer" |
             root_env isql-fb -q -b -user SYSDBA 2>&1); then
    why="the security database could not be made: $(echo "$out" | grep -v '^$' | head -n 1)"
    return 1
  fi
}

# True when SYSDBA with this run's password creates and drops a database on the
# server: it answers, it is this run's server, and it writes in its folder.
logs_in() {
  printf "create database '127.0.0.1/%s:%s' default character set WIN1250;\ndrop database;\n" \
    "$port" "$root/db/probe-$RANDOM$RANDOM.fdb" |
    FIREBIRD="$root" FIREBIRD_BOOT_BUILD=1 FIREBIRD_LOCK="$root/lock" FIREBIRD_TMP="$root/tmp" \
    ISC_USER=SYSDBA ISC_PASSWORD="$sysdba_pw" isql-fb -q -b >/dev/null 2>&1
}

# Starts the server on $port; true once it takes this run's login. The server
# gets a session of its own (setsid, which execs it in place: $! is the server's
# pid), so that a Ctrl-C at the terminal reaches the command and not the server;
# in the caller's process group it also hung in its shutdown on SIGTERM far more
# often (see stop_server).
start_on_port() {
  write_conf
  setsid env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin FIREBIRD="$root" FIREBIRD_BOOT_BUILD=1 \
    FIREBIRD_LOCK="$root/lock" FIREBIRD_TMP="$root/tmp" "$server_program" </dev/null >>"$root/server.out" 2>&1 &
  pid=$!
  pid_start=$(start_time "$pid")
  for _ in $(seq 75); do
    ours || { wait "$pid" 2>/dev/null || true; pid=""; return 1; }
    if logs_in; then
      [ "$(readlink -f "/proc/$pid/exe")" = "$(readlink -f "$server_program")" ] && return 0
      why="process $pid is not the server program"
      stop_server
      return 2
    fi
    sleep 0.2
  done
  stop_server
  return 1
}

# Makes the root and starts the server: on the given port, or on a free one
# (tried again on another when the port was taken meanwhile).
start_server() { # [port]
  why=""
  if [ ! -x "$server_program" ]; then why="no server program $server_program"; return 1; fi
  if ! command -v isql-fb >/dev/null; then why="no isql-fb (package firebird3.0-utils)"; return 1; fi
  make_root || return 1
  make_security_database || return 1
  local tries=5
  [ -n "${1:-}" ] && tries=1
  local rc
  for _ in $(seq "$tries"); do
    port=${1:-$(free_port)} || { why="no free port found"; return 1; }
    rc=0
    start_on_port || rc=$?
    [ "$rc" = 0 ] && return 0
    [ "$rc" = 2 ] && return 1
  done
  local last
  last=$(grep -v '^[[:space:]]*$' "$root"/*.log "$root/server.out" 2>/dev/null | tail -n 1 | sed 's/^[^:]*:[[:space:]]*//')
  why="no answer on 127.0.0.1/$port${last:+ (server log: $last)}"
  return 1
}

# Stops the server started here, by its own pid only: SIGTERM, and SIGKILL when
# it has not ended 5 s later (its shutdown now and then hangs; a healthy one
# takes a fraction of a second, and its databases are thrown away).
stop_server() {
  [ -n "$pid" ] || return 0
  if ours; then
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 50); do ours || break; sleep 0.1; done
    if ours; then
      echo "The Firebird server $pid did not end within 5 s of SIGTERM: killed" >&2
      kill -KILL "$pid" 2>/dev/null || true
    fi
  fi
  wait "$pid" 2>/dev/null || true
  pid=""
}

cleanup() {
  stop_server
  if [ -n "$root" ]; then rm -rf "$root"; root=""; fi
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

run() {
  [ $# -gt 0 ] || { echo "usage: $0 run COMMAND [ARG...]" >&2; exit 2; }
  sysdba_pw=$(password)
  planer_pw=$(password)
  local vars=(KERV_TEST_SERVER_HOST KERV_TEST_SERVER_PORT KERV_TEST_SERVER_DIR
              KERV_TEST_SYSDBA_PASSWORD KERV_TEST_PLANER_PASSWORD)
  if [ ${#sysdba_pw} -eq 24 ] && [ ${#planer_pw} -eq 24 ] && start_server; then
    echo "Firebird test server on 127.0.0.1/$port (pid $pid, root $root)"
    export KERV_TEST_SERVER_HOST=127.0.0.1 KERV_TEST_SERVER_PORT=$port KERV_TEST_SERVER_DIR=$root/db
    export KERV_TEST_SYSDBA_PASSWORD=$sysdba_pw KERV_TEST_PLANER_PASSWORD=$planer_pw
  else
    echo "warning: the Firebird test server did not start (${why:-no random passwords}); the server tests will skip" >&2
    unset "${vars[@]}"
  fi
  local rc=0
  "$@" || rc=$?
  return $rc
}

# The machine's own Firebird files, by name, size and modification time (their
# contents are not read): its configuration, and its security databases when no
# server of the machine runs to change them (with_system = yes).
machine_files() { # with_system
  find /etc/firebird -printf '%p %s %T@\n' 2>/dev/null | sort || true
  if [ "$1" = yes ]; then
    find /var/lib/firebird -path '*/system*' -printf '%p %s %T@\n' 2>/dev/null | sort || true
  fi
}

# The machine's Firebird log folder: any embedded engine of the machine's (a test
# of ours too) may write there, so a change is reported, not failed.
machine_log() { find /var/log/firebird -printf '%p %u %s %T@\n' 2>/dev/null | sort || true; }

check_machine() {
  [ $# -gt 0 ] || { echo "usage: $0 check-machine COMMAND [ARG...]" >&2; exit 2; }
  sysdba_pw=$(password)
  local want="" held=no
  if port_in_use 3050; then
    held=yes
    echo "Port 3050 is already taken (a server of this machine's, or another run's stand-in): left alone; the stand-in takes a free port"
  else
    want=3050
  fi
  if [ ${#sysdba_pw} -ne 24 ] || ! start_server $want; then
    echo "check-machine: FAILED: the stand-in server did not start (${why:-no random password})" >&2
    return 1
  fi
  local stand_in=$pid stand_in_start=$pid_start with_system=yes
  [ "$held" = yes ] && with_system=no
  echo "Stand-in for the machine's Firebird server: pid $pid on 127.0.0.1/$port, with a SYSDBA password of its own"
  local files_before log_before
  files_before=$(machine_files "$with_system")
  log_before=$(machine_log)

  local rc=0
  "$@" || rc=$?

  local failed=0 files_after log_after
  files_after=$(machine_files "$with_system")
  log_after=$(machine_log)
  if ! ours || [ "$pid" != "$stand_in" ] || [ "$pid_start" != "$stand_in_start" ]; then
    echo "check-machine: FAILED: the stand-in server (pid $stand_in) was stopped" >&2
    failed=1
  elif ! logs_in; then
    echo "check-machine: FAILED: the stand-in server (pid $stand_in) no longer takes its own SYSDBA password" >&2
    failed=1
  else
    echo "check-machine: the stand-in server still runs (pid $stand_in on 127.0.0.1/$port) and takes its own password"
  fi
  if [ "$files_before" != "$files_after" ]; then
    echo "check-machine: FAILED: the machine's Firebird files changed:" >&2
    diff <(echo "$files_before") <(echo "$files_after") >&2 || true
    failed=1
  elif [ "$with_system" = yes ]; then
    echo "check-machine: /etc/firebird and the machine's security database are unchanged"
  else
    echo "check-machine: /etc/firebird is unchanged (the security database belongs to the server on 3050: not compared)"
  fi
  if [ "$log_before" != "$log_after" ]; then
    echo "check-machine: note: /var/log/firebird changed meanwhile (embedded engines log there, ours and any other on this machine):"
    diff <(echo "$log_before") <(echo "$log_after") || true
  fi
  if [ "$held" = yes ]; then
    if port_in_use 3050; then echo "check-machine: port 3050 is still taken, as before"
    else echo "check-machine: note: port 3050, taken before, is free now (nothing here signals a process it did not start)"; fi
  fi
  [ "$failed" = 0 ] || return 1
  return $rc
}

cmd=${1:-}
[ $# -gt 0 ] && shift
case "$cmd" in
  run) run "$@" ;;
  check-machine) check_machine "$@" ;;
  *) echo "usage: $0 run|check-machine COMMAND [ARG...]" >&2; exit 2 ;;
esac
