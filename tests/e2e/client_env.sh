# Sourced by the end-to-end scripts: where the client keeps its data folder and
# how it is started, for the Linux program or, when VINTRA_WINE names the Wine
# runner (tests/win/wine-run.sh), for vintra.exe in a fresh Wine prefix.
#   client_env WORK   sets CLIENT_APPDATA (the folder VintraCity is made in) and
#                     CLIENT_CMD, the command that runs a program with that folder:
#                     "${CLIENT_CMD[@]}" "$vintra" /demo (it ends as the client's own
#                     process, so its pid is the client's)
#   client_done       ends what is left of the client's Wine prefix
client_env() {
  if [ -n "${VINTRA_WINE:-}" ]; then
    # Wine sets APPDATA itself, to the user's folder inside its prefix.
    export WINEPREFIX=$1/wineprefix
    env -u APPDATA "$(dirname "$VINTRA_WINE")/wine-prefix.sh"
    CLIENT_APPDATA=$(find "$WINEPREFIX/drive_c/users" -mindepth 3 -maxdepth 3 -path '*/AppData/Roaming' \
                     ! -path '*/Public/*' | head -n 1)
    [ -d "$CLIENT_APPDATA" ] || { echo "no AppData folder in the Wine prefix $WINEPREFIX"; return 1; }
    CLIENT_CMD=(env -u APPDATA "$VINTRA_WINE")
  else
    CLIENT_APPDATA=$1/appdata
    mkdir -p "$CLIENT_APPDATA"
    CLIENT_CMD=(env APPDATA="$CLIENT_APPDATA")
  fi
}

client_done() {
  [ -z "${VINTRA_WINE:-}" ] || wineserver -k 2>/dev/null || true
}
