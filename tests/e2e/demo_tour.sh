#!/usr/bin/env bash
# The demo tour end to end: a fresh local world server (empty data folder,
# ambient residents on) and the real client in /demo under Xvfb. The client
# must finish by itself with exit code 0, register its test resident, and
# leave demo.log and the 14 screenshots with the colours their screens have.
# With VINTRA_WINE set (tests/e2e/client_env.sh) the client is vintra.exe under Wine.
set -u
vintra=$1 server=$2 bmpcheck=$3
. "$(dirname "$0")/client_env.sh"
work=$(mktemp -d)
trap 'kill $srv 2>/dev/null; wait $srv 2>/dev/null; client_done; rm -rf "$work"' EXIT
fail() { echo "demo tour: $*"; exit 1; }

client_env "$work" || exit 1
port=$((20000 + RANDOM % 20000)) http=$((port + 1))
mkdir -p "$work/server" "$CLIENT_APPDATA/VintraCity"
printf '[net]\r\nhost=127.0.0.1\r\nport=%d\r\nhttp_port=%d\r\n' $port $http > "$CLIENT_APPDATA/VintraCity/settings.ini"
"$server" --data-dir "$work/server" --port $port --http-port $http 2> "$work/server.log" & srv=$!
for _ in $(seq 50); do grep -q listening "$work/server.log" && break; sleep 0.1; done
grep -q listening "$work/server.log" || fail "the server did not start: $(cat "$work/server.log")"

timeout 150 "${CLIENT_CMD[@]}" "$vintra" /demo > "$work/client.log" 2>&1
rc=$?
[ $rc -eq 0 ] || fail "the client ended with code $rc (124: it did not finish within 150 s)"

dir=$CLIENT_APPDATA/VintraCity
log=$dir/demo.log
[ -f "$log" ] || fail "no demo.log"
lines=$(grep -c $'\r$' "$log")
[ "$lines" -eq 16 ] || fail "demo.log has $lines lines ending in CR LF, not 16"
renderer=$(head -n 1 "$log" | tr -d '\r')
[ -n "$renderer" ] && [ ${#renderer} -le 199 ] || fail "the first line is not the renderer's name: $renderer"
sed -n 2p "$log" | grep -q '^static vertices (hall+outside+room): [0-9]*'$'\r''$' || fail "no vertex count line"
for name in title lobby bubbles chatbox sent outside snow apron ads banner dialog form stamp loading; do
  grep -q "^$name: [0-9]* fps"$'\r''$' "$log" || fail "no fps line for $name"
done
# The last line is the nick with no line end: "Тест" in CP1251 and the digits.
nick=$(tail -n 1 "$log")
printf '%s' "$nick" | grep -q $'^\xD2\xE5\xF1\xF2[0-9]\\+$' || fail "demo.log does not end with the test resident's nick"
nick_utf8=$(printf '%s' "$nick" | iconv -f CP1251 -t UTF-8)

"$server" --data-dir "$work/server" admin residents > "$work/residents.txt" 2>&1 || fail "admin residents failed: $(cat "$work/residents.txt")"
grep -q "$nick_utf8" "$work/residents.txt" || fail "the server has no resident $nick_utf8"

shots="shot01_title shot02_lobby shot03_bubbles shot04_chatbox shot05_sent shot06_outside shot07_snow
       shot08_apron shot09_ads shot09b_banner shot10_dialog shot11_form shot12_stamp shot13_loading"
for s in $shots; do
  info=$("$bmpcheck" "$dir/$s.bmp") || fail "$s.bmp is missing or not a 24-bit BMP"
  [ "$info" = "800 600 24" ] || fail "$s.bmp is $info, not 800 600 24"
done

near() {  # near R G B R2 G2 B2 TOLERANCE
  for i in 0 1 2; do
    a=$(( $(echo "$1 $2 $3" | cut -d' ' -f$((i + 1))) - $(echo "$4 $5 $6" | cut -d' ' -f$((i + 1))) ))
    [ ${a#-} -le $7 ] || return 1
  done
}
# The dial-up screen: its gradient starts at 0x0C2050 on the top edge, away from the stars.
read -r r g b <<< "$("$bmpcheck" "$dir/shot13_loading.bmp" 790 0)"
near $r $g $b 12 32 80 6 || fail "the dial-up screen's top edge is $r $g $b, not the night-sky blue"
# The stamped passport: red ink on the visa page around the stamp's centre (535, 227 at 800 x 600).
red=0
for y in $(seq 180 4 276); do
  for x in $(seq 445 4 625); do
    read -r r g b <<< "$("$bmpcheck" "$dir/shot12_stamp.bmp" $x $y)"
    [ $r -gt 150 ] && [ $g -lt 110 ] && [ $b -lt 110 ] && red=$((red + 1))
  done
done
[ $red -ge 5 ] || fail "no red stamp ink on the passport page ($red red samples)"
echo "demo tour: exit 0, 16 log lines and $nick_utf8 registered, 14 screenshots of 800x600x24, dial-up sky and stamp ink seen"
