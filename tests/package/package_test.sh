#!/usr/bin/env bash
# Installs the two Debian packages on this machine, checks their files, runs the installed
# server with the installed config on a free loopback port, greets it as a guest, asks it
# "admin list" through its socket, and purges both again.
#   package_test.sh vintra-city_*.deb vintra-server_*.deb   (as root; scripts/package --test)
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 CLIENT.deb SERVER.deb" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "package_test: needs root (it installs packages)" >&2; exit 2; }
client_deb=$(realpath "$1")
server_deb=$(realpath "$2")
export DEBIAN_FRONTEND=noninteractive

fail() { echo "package_test: FAIL: $*" >&2; exit 1; }
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
# An operator's own install is not ours to purge.
for p in vintra-city vintra-server; do
  ! installed "$p" || { echo "package_test: $p is already installed; not touching it" >&2; exit 2; }
done

tmp=$(mktemp -d)
server=
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  apt-get purge -y -q vintra-city vintra-server >/dev/null 2>&1 || true
  rm -rf "$tmp"
}
trap cleanup EXIT

# dpkg alone stops at missing dependencies; apt-get -f then brings them in.
dpkg -i "$client_deb" "$server_deb" || apt-get -f install -y -q
installed vintra-city || fail "vintra-city not installed"
installed vintra-server || fail "vintra-server not installed"

for f in /usr/bin/vintra /usr/bin/vintra-server /usr/share/applications/vintra-city.desktop \
         /usr/share/metainfo/city.vintra.vintracity.metainfo.xml /usr/share/man/man6/vintra.6.gz \
         /usr/share/man/man8/vintra-server.8.gz /etc/vintra-server/vintra-server.conf \
         /lib/systemd/system/vintra-server.service; do
  [ -f "$f" ] || fail "missing $f"
done
# Each icon really is the size its folder says.
for s in 16 22 24 32 48 64 128 256; do
  png=/usr/share/icons/hicolor/${s}x$s/apps/vintra-city.png
  size=$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print("%dx%d" % struct.unpack(">II", d[16:24]) if d[:8]==b"\x89PNG\r\n\x1a\n" else "")' "$png")
  [ "$size" = "${s}x$s" ] || fail "$png is '$size'"
done
desktop-file-validate /usr/share/applications/vintra-city.desktop || fail "desktop entry"
appstreamcli validate --no-net /usr/share/metainfo/city.vintra.vintracity.metainfo.xml >/dev/null || fail "metainfo"
systemd-analyze verify /lib/systemd/system/vintra-server.service || fail "unit"
dpkg-query -W -f='${Conffiles}' vintra-server | grep -q '/etc/vintra-server/vintra-server.conf' ||
  fail "the config is not a conffile"
for dep in fonts-wine fonts-dejavu-core libsdl2 libgl1; do
  dpkg-query -W -f='${Depends}' vintra-city | grep -q "$dep" || fail "vintra-city does not depend on $dep"
done

# Two free loopback ports for the line protocol and the web host.
read -r port http_port < <(python3 -c '
import socket
s = [socket.socket() for _ in range(2)]
for x in s: x.bind(("127.0.0.1", 0))
print(*[x.getsockname()[1] for x in s])')
data=$tmp/data
mkdir -m 0700 "$data"
log=$tmp/server.log
: > "$log"
# stderr named by JOURNAL_STREAM, as systemd would start it: journal lines, no timestamps.
JOURNAL_STREAM=$(stat -c '%d:%i' "$log") /usr/bin/vintra-server \
  --config /etc/vintra-server/vintra-server.conf --data-dir "$data" \
  --port "$port" --http-port "$http_port" 2>>"$log" &
server=$!
for _ in $(seq 100); do
  grep -q "listening on 127.0.0.1:$port" "$log" && break
  kill -0 "$server" 2>/dev/null || { cat "$log" >&2; fail "the server ended"; }
  sleep 0.1
done
grep -q "listening on 127.0.0.1:$port" "$log" || { cat "$log" >&2; fail "the server did not listen"; }
grep -q "^<6>info  listening on 127.0.0.1:$port" "$log" || { cat "$log" >&2; fail "not the journal's form"; }
! grep -Eq '^[0-9]{4}-[0-9]{2}-[0-9]{2} ' "$log" || fail "timestamps under the journal"
[ -S "$data/admin.sock" ] || fail "no admin socket in the data folder"

# A guest greeting; while it is online, admin list must show it.
python3 - "$port" "$data" <<'PY' || { cat "$log" >&2; fail "greeting or admin list"; }
import socket, subprocess, sys
port, data = int(sys.argv[1]), sys.argv[2]
s = socket.create_connection(("127.0.0.1", port), timeout=10)
s.sendall(b"HELLO\tVTC/1\t20\twin32\nGUEST\t\n")
buf = b""
while not any(l.startswith(b"OK\tGUEST\t") for l in buf.split(b"\n")):
    chunk = s.recv(4096)
    if not chunk: sys.exit("closed before OK GUEST: %r" % buf)
    buf += chunk
out = subprocess.run(["/usr/bin/vintra-server", "--data-dir", data, "admin", "list"],
                     capture_output=True, text=True, timeout=10)
if out.returncode != 0: sys.exit("admin list: %d %s" % (out.returncode, out.stderr))
if "1 connected" not in out.stdout or " guest " not in out.stdout: sys.exit("admin list:\n" + out.stdout)
print(out.stdout, end="")
PY

kill -TERM "$server"
wait "$server" || fail "the server did not end cleanly"
server=

apt-get purge -y -q vintra-city vintra-server
for f in /usr/bin/vintra /usr/bin/vintra-server /etc/vintra-server \
         /usr/share/applications/vintra-city.desktop /lib/systemd/system/vintra-server.service \
         /etc/systemd/system/multi-user.target.wants/vintra-server.service; do
  [ ! -e "$f" ] || fail "$f left after purge"
done
! installed vintra-city && ! installed vintra-server || fail "still installed after purge"
echo "package_test: OK"
