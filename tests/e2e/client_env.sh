# Sourced by the end-to-end scripts: where the client keeps its data folder and
# how it is started, for the Linux program or, when VINTRA_WINE names the Wine
# runner (tests/win/wine-run.sh), for vintra.exe in a fresh Wine prefix.
#   client_env WORK   sets CLIENT_APPDATA (the folder VintraCity is made in)
#   client_run SECONDS PROGRAM ARGS   runs the client in the foreground with that
#                     data folder, given up after SECONDS (exit code 124)
client_env() {
  if [ -n "${VINTRA_WINE:-}" ]; then
    # Wine sets APPDATA itself, to the user's folder inside its prefix.
    export WINEPREFIX=$1/wineprefix
    env -u APPDATA "$(dirname "$VINTRA_WINE")/wine-prefix.sh"
    CLIENT_APPDATA=$(find "$WINEPREFIX/drive_c/users" -mindepth 3 -maxdepth 3 -path '*/AppData/Roaming' \
                     ! -path '*/Public/*' | head -n 1)
    [ -d "$CLIENT_APPDATA" ] || { echo "no AppData folder in the Wine prefix $WINEPREFIX"; return 1; }
  else
    CLIENT_APPDATA=$1/appdata
    mkdir -p "$CLIENT_APPDATA"
  fi
}

client_run() {
  local seconds=$1
  shift
  if [ -n "${VINTRA_WINE:-}" ]; then
    timeout "$seconds" env -u APPDATA "$VINTRA_WINE" "$@"
  else
    APPDATA=$CLIENT_APPDATA timeout "$seconds" "$@"
  fi
}

# Waits until the client's Wine prefix has no process left, so its folder can go.
client_done() {
  [ -z "${VINTRA_WINE:-}" ] || wineserver -k 2>/dev/null || true
}
