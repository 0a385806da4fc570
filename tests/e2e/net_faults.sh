#!/usr/bin/env bash
# Bad networks end to end. The real world server and the real client run in two network
# namespaces made here, joined by a VDE hub on the server's side and a wirefilter on the
# client's side that delays, loses or throttles the packets; nftables cuts the link. Each
# case has namespaces and an X server of its own, so the cases can run side by side.
# Root only: exits 77 (skipped) when not root or a tool is missing.
#   net_faults.sh CASE VINTRA SERVER LOADGEN X11WIN
#   lossy      300 ms +- 100 ms each way and 2 % loss each way: the demo tour registers, walks,
#              chats and fetches every picture over one connection; prints how often a
#              walking figure stood still because playback had passed its newest report
#   partition  a guest in the hall and the link cut for 60 s: the client shows the banner, the
#              server drops the half-open connection, both come back by themselves
#   modem      33.6 kbit/s to the client and 63 walkers (loadgen, on the server's side) beside
#              the demo tour: the client stays connected while the server sends it fewer
#              snapshots; prints the snapshots, entries and bytes that reached it
# With NET_FAULTS_SHOTS naming a folder, the partition's screenshots are kept there.
set -u
name=$1 vintra=$2 server=$3 loadgen=$4 x11win=$5
say() { echo "net faults, $name: $*"; }
skip() { say "skipped: $*"; exit 77; }
fail() { say "$*"; exit 1; }

[ "$(id -u)" -eq 0 ] || skip "needs root for network namespaces"
for tool in ip vde_switch wirefilter nft Xvfb xdotool import; do
  command -v $tool > /dev/null || skip "no $tool (scripts/setup installs it)"
done

work=$(mktemp -d)
ns_s=vtnet-$name-$$-s ns_c=vtnet-$name-$$-c
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2> /dev/null; done
  for f in "$work"/*.pid; do [ -s "$f" ] && kill "$(cat "$f")" 2> /dev/null; done
  wait 2> /dev/null
  ip netns del $ns_s 2> /dev/null
  ip netns del $ns_c 2> /dev/null
  rm -rf "$work"
}
trap cleanup EXIT
now() { date +%s.%N; }
since() { echo "$(now) $1" | awk '{ printf "%.1f", $1 - $2 }'; }
within() { awk -v a="$(since "$1")" -v b="$2" 'BEGIN { exit !(a < b) }'; }  # START SECONDS
ratio() { awk -v a="$1" -v b="$2" -v k="${3:-1}" 'BEGIN { printf "%.1f", (b > 0 ? k * a / b : 0) }'; }

# 10.213.0.1 the server, 10.213.0.2 the client, each on a tap of its own namespace;
# wirefilter's options shape what passes between them.
link_up() {
  ip netns add $ns_s && ip netns add $ns_c || fail "cannot make the namespaces"
  ip -n $ns_s link set lo up && ip -n $ns_c link set lo up || fail "no loopback in the namespaces"
  ip netns exec $ns_s vde_switch --daemon --hub --tap tap0 --sock "$work/hub" --pidfile "$work/hub.pid" \
    < /dev/null > "$work/hub.log" 2>&1 || fail "vde_switch: $(cat "$work/hub.log")"
  ip netns exec $ns_c wirefilter --daemon --pidfile "$work/filter.pid" -v "$work/hub:tap://tap0" "$@" \
    < /dev/null > "$work/filter.log" 2>&1 || fail "wirefilter: $(cat "$work/filter.log")"
  for _ in $(seq 50); do ip -n $ns_c link show tap0 > /dev/null 2>&1 && break; sleep 0.1; done
  ip -n $ns_s addr add 10.213.0.1/24 dev tap0 && ip -n $ns_s link set tap0 up &&
    ip -n $ns_c addr add 10.213.0.2/24 dev tap0 && ip -n $ns_c link set tap0 up || fail "cannot set up the taps"
}

# Each side's tap drops what arrives, as if the line were cut between the hosts: the
# senders' own stacks see no error (a drop on the way out would fail their sends at once).
cut_link() {
  for ns in $ns_s $ns_c; do
    printf 'table netdev cut {\n chain in { type filter hook ingress device tap0 priority 0; policy drop; }\n}\n' |
      ip netns exec $ns nft -f - || fail "nft cannot cut the link"
  done
}
mend_link() { for ns in $ns_s $ns_c; do ip netns exec $ns nft delete table netdev cut; done; }

admin() { "$server" --data-dir "$work/server" admin "$@" 2>&1; }

start_server() {  # config text
  mkdir -p "$work/server"
  printf '%s' "$1" > "$work/server.conf"
  ip netns exec $ns_s "$server" --config "$work/server.conf" --data-dir "$work/server" --bind 0.0.0.0 \
    --port 2001 --http-port 2080 2> "$work/server.log" &
  pids+=($!)
  for _ in $(seq 300); do grep -q listening "$work/server.log" && return; sleep 0.1; done
  fail "the server did not start: $(cat "$work/server.log")"
}

metric() {  # the value of one line of the server's metrics
  ip netns exec $ns_s bash -c 'exec 3<> /dev/tcp/127.0.0.1/9464 && printf "GET /metrics HTTP/1.0\r\n\r\n" >&3 && cat <&3' |
    awk -v m="$1" '$1 == m { print $2 }'
}

start_display() {
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3> "$work/display" 2> "$work/xvfb.log" &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
  export DISPLAY=:$(cat "$work/display")
}

dir=$work/appdata/VintraCity
start_client_env() {  # [video] res: 0 is 640 x 480 (the demo tour always draws 800 x 600)
  start_display
  mkdir -p "$dir"
  printf '[video]\r\nres=%d\r\n[net]\r\nhost=10.213.0.1\r\nport=2001\r\nhttp_port=2080\r\n' "${1:-1}" \
    > "$dir/settings.ini"
}

# The demo tour over the link. Leaves the client's closing report in $report and the test
# resident's nick (empty when the registration did not come through) in $nick.
demo_tour() {
  timeout 240 ip netns exec $ns_c env APPDATA="$work/appdata" "$vintra" /demo > "$work/client.log" 2>&1
  local rc=$?
  [ $rc -eq 0 ] || fail "the client ended with code $rc (124: not within 240 s): $(tail -n 5 "$work/client.log")"
  report=$(grep '^demo network:' "$work/client.log") || fail "no network report from the client"
  nick=$(tail -n 1 "$dir/demo.log" | iconv -f CP1251 -t UTF-8)
  case $nick in *fps*) nick= ;; esac
  [ -z "$nick" ] || admin residents | grep -q "$nick" || fail "the server has no resident $nick"
}
field() { echo "$report" | sed -n "s/.*[ :]$1 \([0-9.]*\).*/\1/p"; }
# Frames a second in the hall: below 10 the frame time (dt is capped at 0.1 s) and so the
# playback clock fall behind the wall clock, and the share of frames standing still is low.
hall_fps() { sed -n 's/^lobby: \([0-9]*\) fps.*/\1/p' "$dir/demo.log"; }
froze() { ratio "$(field "starved frames")" "$(field "moving frames")" 100; }

# Pictures the server announces that are in the client's cache, whole.
pictures_cached() {
  local n=0 bytes key
  while read -r bytes key; do
    [ "$(stat -c %s "$dir/cache/$key.vta" 2> /dev/null)" = "$bytes" ] && n=$((n + 1))
  done < <(admin ads | awk '$1 ~ /^[0-9]+$/ && $4 ~ /^[0-9a-f]+$/ { print $3, $4 }')
  echo $n
}

case $name in
lossy)
  link_up -d 300+100 -l 2
  start_server $'[residents]\ncount = 12\n[metrics]\nport = 9464\n'
  start_client_env
  demo_tour
  [ "$(field connects)" = 1 ] || fail "the connection did not hold: $report"
  [ -n "$nick" ] || fail "the registration did not come through"
  for type in MV SAY REG ADSEEN; do
    n=$(metric "vintra_lines_received_total{type=\"$type\"}")
    [ "${n:-0}" -ge 1 ] || fail "the server got no $type from the client"
  done
  announced=$(admin ads | awk '$1 ~ /^[0-9]+$/ && $4 ~ /^[0-9a-f]+$/' | wc -l) cached=$(pictures_cached)
  [ "$announced" -ge 1 ] && [ "$cached" = "$announced" ] || fail "$cached of $announced pictures in the cache"
  share=$(froze)
  say "one connection; registered, walked, chatted, $cached pictures fetched; $(ratio "$(field snapshots)" \
"$(field online)") snapshots/s; walking figures stood still in $share % of their frames" \
      "($(field "starved frames") of $(field "moving frames"), the hall drawn at $(hall_fps) fps)"
  # Playback 0.2 s behind the fastest delivery cannot hide this link's jitter and TCP's
  # resends, so a share is expected; half or more would mean playback lost the server's time.
  awk -v s="$share" 'BEGIN { exit !(s < 50) }' || fail "figures stood still in $share % of their frames"
  ;;
partition)
  link_up
  # Residents always walking keep snapshots going out, so the unacknowledged output that
  # ends the connection starts at the cut (alone, the 25 s keepalive would start it).
  start_server $'[server]\nlog_level = debug\n[residents]\ncount = 8\n'
  start_client_env 0  # the smallest window: the banner needs the client's 45 s of frame time
  ip netns exec $ns_c env APPDATA="$work/appdata" "$vintra" > "$work/client.log" 2>&1 &
  client_pid=$!
  pids+=($client_pid)
  "$x11win" wait "Vintra City" 40 > /dev/null && "$x11win" drawn "Vintra City" 60 || fail "the window never drew"
  window=$(xdotool search --name '^Vintra City$' | head -n 1)
  in_hall() { admin list | grep -q '^[0-9].* 10\.213\.0\.2 *airport '; }
  for _ in $(seq 30); do  # "Войти в аэропорт", clicked again until the server has the guest in the hall
    xdotool mousemove --window "$window" 320 225 click 1
    sleep 1
    in_hall && break
  done
  in_hall || fail "the guest never reached the hall: $(admin list)"
  # The banner's frame is opaque 0xFF8060 across its top edge at y = 30.
  banner() { import -window "$window" -crop 1x1+320+30 txt:- 2> /dev/null | grep -q '(255,128,96)'; }
  shot() { [ -z "${NET_FAULTS_SHOTS:-}" ] || import -window "$window" "$NET_FAULTS_SHOTS/partition-$1.png"; }
  banner && fail "a banner shows while online"
  shot online
  cut_link
  cut=$(now) dropped= shown=
  # 60 s, and on until the banner shows: the client counts its 45 s of silence in frame
  # time, which runs slower than the wall clock on a machine too busy for 10 frames a second.
  while within "$cut" 60 || { [ -z "$shown" ] && within "$cut" 120; }; do
    [ -z "$dropped" ] && ! in_hall && dropped=$(since "$cut")
    [ -z "$shown" ] && banner && shown=$(since "$cut") && shot banner
    sleep 1
  done
  lasted=$(since "$cut")
  mend_link
  mended=$(now) back=
  while within "$mended" 90; do
    in_hall && ! banner && back=$(since "$mended") && break
    sleep 1
  done
  shot back
  how=$(grep -m 1 -o 'closing (.*)' "$work/server.log")
  say "link cut for $lasted s: the banner after ${shown:-never} s; the server dropped the guest after" \
      "${dropped:-never} s (${how:-not closed}); back in the hall ${back:-never} s after the link returned"
  [ -n "$shown" ] || fail "the client never showed the connection banner"
  [ -n "$dropped" ] || fail "the server kept the half-open connection through the cut"
  [ -n "$back" ] || fail "the client did not come back by itself: $(admin list)"
  [ "$(admin list | grep -c ' 10\.213\.0\.2 ')" = 1 ] || fail "the guest is in the hall twice: $(admin list)"
  for _ in 1 2 3; do  # asked again each 5 s, as the smoke test does: one request may go unanswered
    "$x11win" close "Vintra City" 2> /dev/null || break
    for _ in $(seq 50); do kill -0 $client_pid 2> /dev/null || break; sleep 0.1; done
    kill -0 $client_pid 2> /dev/null || break
  done
  kill -0 $client_pid 2> /dev/null && fail "the client did not close"
  wait $client_pid
  rc=$?
  [ $rc -eq 0 ] || fail "the client ended with code $rc"
  ;;
modem)
  # Only the way to the client is throttled: wirefilter shapes both directions as one
  # shared channel, and the client's own traffic is a few hundred bytes a second. The
  # line's buffer holds 2 s of it, as a terminal server's would.
  link_up -b LR4200 -c 8192
  # The walkers all come from the server's own loopback.
  start_server $'[server]\nmax_connections_per_address = 100\n[accounts]\ngreet_burst = 100\nnew_guest_burst = 100\n[residents]\ncount = 0\n'
  ip netns exec $ns_s "$loadgen" --host 127.0.0.1 --port 2001 --clients 63 --warmup 1 --seconds 200 \
    > "$work/loadgen.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do admin list | grep -q '^63 connected' && break; sleep 0.2; done
  admin list | grep -q '^63 connected' || fail "loadgen's walkers did not all come: $(tail -n 3 "$work/loadgen.log")"
  start_client_env
  demo_tour
  ! grep 'output queue passed' "$work/server.log" || fail "the server dropped a client for its output queue"
  [ "$(field connects)" = 1 ] || fail "the connection did not hold: $report"
  grep -q 'sending fewer' "$work/server.log" || fail "the server never thinned the snapshots of its slow reader"
  online=$(field online) snapshots=$(field snapshots)
  say "one connection through the tour, ${nick:+registered, }$(pictures_cached) pictures fetched;" \
      "$(ratio "$snapshots" "$online") snapshots/s, $(ratio "$(field entries)" "$snapshots") entries each," \
      "$(ratio "$(field received)" "$online") bytes/s; walking figures stood still in $(froze) % of their frames"
  ;;
*) fail "unknown case $name" ;;
esac
