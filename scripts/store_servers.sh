#!/usr/bin/env bash
# A record store on PostgreSQL servers of this machine with the extension
# ridgekit: one server alone (SHARDS 0), or a store spread over several: one
# coordinator, which the desks and the tool use as they use any server
# store, and SHARDS shard servers that hold the records. On the coordinator
# table1, templates and pictures are partitioned by ID range, each partition a
# foreign table (postgres_fdw) on a shard, with `extensions 'ridgekit'` (the
# comparisons run on the shards) and `async_capable 'true'` (the shards scan
# at once). Each shard takes SPAN IDs: shard 1 the IDs up to SPAN, shard 2
# the next SPAN, ..., the last shard every ID after. A shard's range is cut
# into CONNECTIONS partitions of its own, each reached by a connection of
# its own, so that a shard searches on that many cores (a search through
# postgres_fdw runs as a cursor, which a server does not give parallel
# workers). store_version and save_tokens stay on the coordinator.
#
#   scripts/store_servers.sh init DIR SHARDS   make the servers in DIR, start and link them
#                                              (SHARDS 0: one server, the coordinator alone)
#   scripts/store_servers.sh start DIR         start every server of DIR
#   scripts/store_servers.sh stop DIR [NAME]   stop every server, or one (coordinator, shard1, ...)
#   scripts/store_servers.sh url DIR           the coordinator's URL for the desks and the tool
#   scripts/store_servers.sh psql DIR NAME ... psql as the administrator of a server's records
#
# Environment: SPAN (IDs a shard, default 2500000), CONNECTIONS (partitions
# and connections a shard, default 4), EXTENSION_STAGE (a staged PGXS
# install of the extension, e.g. build/pgextension/stage, served from a
# private copy of the server's folders; without it the installed extension
# is used), WORKERS (parallel workers of a server's search, default the
# cores less one), FAST=1 (no fsync: for measurements only).
# Every server listens on 127.0.0.1 on a free port and on a socket in its
# folder; the login role desk has a password made at random for each server,
# kept in DIR/pgpass (the desks' PGPASSFILE) and, for the coordinator's
# connections to the shards, in DIR/coordinator/shards.pgpass, readable by
# the server's user only. Run as root, the servers run as the user postgres.
set -euo pipefail

usage() { sed -n '/^#   scripts/p' "$0" >&2; exit 2; }
[ $# -ge 2 ] || usage
command="$1"
DIR="$(realpath -m "$2")"
shift 2
PGBIN="$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)"
VERSION="$(basename "$(dirname "$PGBIN")")"
SPAN="${SPAN:-2500000}"
CONNECTIONS="${CONNECTIONS:-4}"
WORKERS="${WORKERS:-$(( $(nproc) - 1 ))}"
AS=()
if [ "$(id -u)" -eq 0 ]; then AS=(runuser -u postgres --); fi

servers() { cat "$DIR/servers"; }
port_of() { cat "$DIR/$1/port"; }
admin() { # admin NAME [psql args]: psql as the administrator over the server's socket
  local name="$1"
  shift
  "$PGBIN/psql" -X -q -A -t -v ON_ERROR_STOP=1 -h "$DIR/$name" -p "$(port_of "$name")" -U pgadmin \
    -d records "$@"
}
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
password() { head -c 18 /dev/urandom | od -An -tx1 | tr -d ' \n'; }

# merge INSTALLED STAGED TARGET: TARGET holds links to both folders' entries
# (the staged win); a folder both hold is merged the same way.
merge() {
  local installed="$1" staged="$2" target="$3" entry name
  mkdir -p "$target"
  for entry in "$installed"/* "$staged"/*; do
    [ -e "$entry" ] || continue
    name="$(basename "$entry")"
    if [ -d "$installed/$name" ] && [ -d "$staged/$name" ]; then
      [ -d "$target/$name" ] || merge "$installed/$name" "$staged/$name" "$target/$name"
    else
      ln -sfn "$entry" "$target/$name"
    fi
  done
}

# The program a server runs: the installed one, or with EXTENSION_STAGE a
# copy in a private tree whose share and lib folders add the staged files
# (a server finds them relative to its own program).
server_program() {
  local name="$1"
  if [ -z "${EXTENSION_STAGE:-}" ]; then
    echo "$PGBIN/postgres"
    return
  fi
  local tree="$DIR/$name/install" stage
  stage="$(realpath "$EXTENSION_STAGE")"
  if [ ! -x "$tree/lib/postgresql/$VERSION/bin/postgres" ]; then
    merge "/usr/lib/postgresql/$VERSION/lib" "$stage/usr/lib/postgresql/$VERSION/lib" \
      "$tree/lib/postgresql/$VERSION/lib"
    merge "/usr/share/postgresql/$VERSION" "$stage/usr/share/postgresql/$VERSION" \
      "$tree/share/postgresql/$VERSION"
    mkdir -p "$tree/lib/postgresql/$VERSION/bin"
    cp "$PGBIN/postgres" "$tree/lib/postgresql/$VERSION/bin/postgres"
  fi
  echo "$tree/lib/postgresql/$VERSION/bin/postgres"
}

start_one() {
  local name="$1"
  if "${AS[@]}" "$PGBIN/pg_ctl" -D "$DIR/$name/data" status >/dev/null 2>&1; then return 0; fi
  "${AS[@]}" "$PGBIN/pg_ctl" -D "$DIR/$name/data" -l "$DIR/$name/server.log" -w -t 60 \
    -p "$(server_program "$name")" start >/dev/null
}

stop_one() {
  local name="$1"
  if "${AS[@]}" "$PGBIN/pg_ctl" -D "$DIR/$name/data" status >/dev/null 2>&1; then
    "${AS[@]}" "$PGBIN/pg_ctl" -D "$DIR/$name/data" -m fast -w -t 60 stop >/dev/null
  fi
}

make_server() {
  local name="$1" port
  port="$(free_port)"
  mkdir -p "$DIR/$name"
  [ "$(id -u)" -eq 0 ] && chown postgres: "$DIR/$name"
  "${AS[@]}" "$PGBIN/initdb" -D "$DIR/$name/data" -U pgadmin -E UTF8 --no-locale \
    --auth-local=trust --auth-host=scram-sha-256 >/dev/null
  {
    printf "listen_addresses = '127.0.0.1'\nport = %s\nunix_socket_directories = '%s'\n" \
      "$port" "$DIR/$name"
    # A search spreads over every core but one.
    printf 'max_worker_processes = %s\nmax_parallel_workers = %s\nmax_parallel_workers_per_gather = %s\n' \
      "$(( WORKERS + 2 ))" "$WORKERS" "$WORKERS"
    if [ "${FAST:-0}" = 1 ]; then printf 'fsync = off\nsynchronous_commit = off\nfull_page_writes = off\n'; fi
  } >>"$DIR/$name/data/postgresql.conf"
  echo "$port" >"$DIR/$name/port"
  start_one "$name"
  local secret
  secret="$(password)"
  admin "$name" -d postgres -c "CREATE ROLE desk LOGIN PASSWORD '$secret'"
  admin "$name" -d postgres -c "CREATE DATABASE records OWNER desk"
  printf '127.0.0.1:%s:records:desk:%s\n' "$port" "$secret" >>"$DIR/pgpass"
  admin "$name" -c "CREATE EXTENSION ridgekit"
}

# lower and upper ID bounds (SQL) of part C (1..CONNECTIONS) of shard S (1..SHARDS)
bound() {
  local s="$1" c="$2" shards="$3" edge
  edge=$(( (s - 1) * SPAN + 1 + (c - 1) * (SPAN / CONNECTIONS) ))
  if [ "$s" -eq 1 ] && [ "$c" -eq 1 ]; then printf 'MINVALUE'; else printf '%s' "$edge"; fi
}
upper() {
  local s="$1" c="$2" shards="$3"
  if [ "$s" -eq "$shards" ] && [ "$c" -eq "$CONNECTIONS" ]; then printf 'MAXVALUE'
  elif [ "$c" -eq "$CONNECTIONS" ]; then printf '%s' $(( s * SPAN + 1 ))
  else printf '%s' $(( (s - 1) * SPAN + 1 + c * (SPAN / CONNECTIONS) )); fi
}

# The tables a shard holds: table1, templates and pictures as the store's,
# each cut into CONNECTIONS partitions of the shard's range.
shard_schema() {
  local s="$1" shards="$2" c
  {
    echo "BEGIN;"
    echo "CREATE TABLE table1 (ID integer NOT NULL, finger bytea NOT NULL CHECK (octet_length(finger) = 256),"
    echo " name text, telephone text, stamp_code text, address text, relation text, extern text)"
    echo " PARTITION BY RANGE (ID);"
    echo "CREATE UNIQUE INDEX \"ID\" ON table1 (ID);"
    echo "CREATE TABLE templates (ID integer NOT NULL,"
    echo " template bytea NOT NULL CHECK (octet_length(template) BETWEEN 24 AND 4096)) PARTITION BY RANGE (ID);"
    echo "CREATE UNIQUE INDEX templates_id ON templates (ID);"
    echo "CREATE TABLE pictures (ID integer NOT NULL, picture bytea NOT NULL) PARTITION BY RANGE (ID);"
    echo "CREATE UNIQUE INDEX pictures_id ON pictures (ID);"
    for c in $(seq "$CONNECTIONS"); do
      for t in table1 templates pictures; do
        echo "CREATE TABLE ${t}_$c PARTITION OF $t FOR VALUES FROM ($(bound "$s" "$c" "$shards")) TO ($(upper "$s" "$c" "$shards"));"
      done
    done
    echo "ALTER TABLE table1 OWNER TO desk; ALTER TABLE templates OWNER TO desk; ALTER TABLE pictures OWNER TO desk;"
    for c in $(seq "$CONNECTIONS"); do
      for t in table1 templates pictures; do echo "ALTER TABLE ${t}_$c OWNER TO desk;"; done
    done
    echo "COMMIT;"
  } | admin "shard$s"
}

# The coordinator's tables: table1, templates and pictures partitioned over the
# shards' partitions, one foreign server (one connection) a partition.
coordinator_schema() {
  local shards="$1" s c
  {
    echo "BEGIN;"
    echo "CREATE EXTENSION postgres_fdw;"
    echo "CREATE TABLE table1 (ID integer NOT NULL, finger bytea NOT NULL CHECK (octet_length(finger) = 256),"
    echo " name text, telephone text, stamp_code text, address text, relation text, extern text)"
    echo " PARTITION BY RANGE (ID);"
    echo "CREATE TABLE templates (ID integer NOT NULL,"
    echo " template bytea NOT NULL CHECK (octet_length(template) BETWEEN 24 AND 4096)) PARTITION BY RANGE (ID);"
    echo "CREATE TABLE pictures (ID integer NOT NULL, picture bytea NOT NULL) PARTITION BY RANGE (ID);"
    for s in $(seq "$shards"); do
      for c in $(seq "$CONNECTIONS"); do
        echo "CREATE SERVER shard${s}_$c FOREIGN DATA WRAPPER postgres_fdw OPTIONS (host '127.0.0.1',"
        echo " port '$(port_of "shard$s")', dbname 'records', extensions 'ridgekit', async_capable 'true',"
        echo " fetch_size '1000', passfile '$DIR/coordinator/shards.pgpass', application_name 'coordinator');"
        # The password comes from the passfile, which only the server's user
        # reads; password_required 'false' lets the desks' role use it (the
        # shard still demands it: scram-sha-256 over TCP).
        echo "CREATE USER MAPPING FOR PUBLIC SERVER shard${s}_$c OPTIONS (user 'desk', password_required 'false');"
        for t in table1 templates pictures; do
          echo "CREATE FOREIGN TABLE ${t}_shard${s}_$c PARTITION OF $t"
          echo " FOR VALUES FROM ($(bound "$s" "$c" "$shards")) TO ($(upper "$s" "$c" "$shards"))"
          echo " SERVER shard${s}_$c OPTIONS (table_name '${t}_$c');"
          echo "ALTER FOREIGN TABLE ${t}_shard${s}_$c OWNER TO desk;"
        done
      done
    done
    # The store's index name, so that the desks' and the tool's schema
    # statements find it there (the shards keep the unique indexes).
    echo "CREATE INDEX \"ID\" ON table1 (ID);"
    echo "ALTER TABLE table1 OWNER TO desk; ALTER TABLE templates OWNER TO desk; ALTER TABLE pictures OWNER TO desk;"
    echo "COMMIT;"
  } | admin coordinator
}

# A server alone: table1 and templates as the desks and the tool make them
# (they add the rest of the store's tables on first use).
lone_schema() {
  admin coordinator <<'SQL'
CREATE TABLE table1 (ID integer NOT NULL, finger bytea NOT NULL CHECK (octet_length(finger) = 256),
  name text, telephone text, stamp_code text, address text, relation text, extern text);
CREATE UNIQUE INDEX "ID" ON table1 (ID);
CREATE TABLE templates (ID integer PRIMARY KEY,
  template bytea NOT NULL CHECK (octet_length(template) BETWEEN 24 AND 4096));
ALTER TABLE table1 OWNER TO desk;
ALTER TABLE templates OWNER TO desk;
SQL
}

case "$command" in
  init)
    [ $# -eq 1 ] && [ "$1" -ge 0 ] || usage
    shards="$1"
    [ -e "$DIR/servers" ] && { echo "$DIR holds a store already" >&2; exit 1; }
    mkdir -p "$DIR"
    chmod 755 "$DIR"
    : >"$DIR/pgpass"
    chmod 600 "$DIR/pgpass"
    for s in $(seq "$shards"); do make_server "shard$s"; shard_schema "$s" "$shards"; echo "shard$s" >>"$DIR/servers"; done
    make_server coordinator
    echo coordinator >>"$DIR/servers"
    grep -v ":$(port_of coordinator):" "$DIR/pgpass" >"$DIR/coordinator/shards.pgpass" || true
    chmod 600 "$DIR/coordinator/shards.pgpass"
    [ "$(id -u)" -eq 0 ] && chown postgres: "$DIR/coordinator/shards.pgpass"
    if [ "$shards" -gt 0 ]; then coordinator_schema "$shards"; else lone_schema; fi
    # The rest of the store's schema, as the desks and the tool make it.
    echo "coordinator: postgresql://127.0.0.1:$(port_of coordinator)/records?user=desk (PGPASSFILE=$DIR/pgpass)"
    ;;
  start) for name in $(servers); do start_one "$name"; done ;;
  stop)
    if [ $# -ge 1 ]; then stop_one "$1"; else for name in $(servers); do stop_one "$name"; done; fi ;;
  url) echo "postgresql://127.0.0.1:$(port_of coordinator)/records?user=desk" ;;
  psql) name="$1"; shift; admin "$name" "$@" ;;
  *) usage ;;
esac
