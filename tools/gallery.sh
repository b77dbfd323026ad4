#!/bin/sh
# Screenshots of the program as a user meets it, for looking at after a change:
# each scene runs the real program on a desktop of its own (Xvfb, a window manager,
# the trayer panel) and writes PNG files into shots/ (or the folder in $SHOTS).
#
# Usage: tools/gallery.sh [SCENE...]     (no scene: all of them)
#        QT_SCALE_FACTOR=2 tools/gallery.sh ...   (twice the scale, on a screen twice the size)
#        WENDLOW_FONT_SIZE=14 tools/gallery.sh ... (a desktop font of 14 pt, set through qt6ct)
# Scenes: tray (the icon and its menu), prompt (the Post Server prompt and its
# warning), options (the three pages of the Options sheet, the last also with
# Security "None"), composer (the composer
# empty, completing a name, after a failed send), mailto (the composer a link filled
# in, with Cc, Bcc, two files of its own and one a link named), no-tray (the message without a tray
# host; takes the 10 s grace period), about (the About box, a link under the pointer,
# the update check while it runs and once a newer release is found), save-failure (the
# Post Server prompt's answer when a folder stands where the profile file goes), outbox
# (the Outbox window with waiting and Unsent messages, the composer's offer of a kept
# draft), sign-in (the Server Settings page in each state of its login: a stored
# password, OAuth 2.0 not signed in, signed in through a scripted provider, from Online
# Accounts).
# A new scene is a function scene_<name> below, added to SCENES.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
# At a larger scale (QT_SCALE_FACTOR=2) the screen grows with it, so windows fit.
scale=${QT_SCALE_FACTOR:-1}
case "$scale" in *[!0-9]*|"") scale=1 ;; esac
if [ -z "${DISPLAY:-}" ] || [ -z "${WENDLOW_XSESSION_BUS:-}" ]; then
  WENDLOW_SCREEN="${WENDLOW_SCREEN:-$((800 * scale))x$((600 * scale))}" exec "$root/tests/e2e/xsession.sh" "$0" "$@"
fi
SCENES="tray prompt save-failure options sign-in composer mailto outbox about no-tray"
wendlow="${BUILD_DIR:-$root/build}/app/wendlow"
shots="${SHOTS:-$root/shots}"
mkdir -p "$shots"
[ -x "$wendlow" ] || { echo "gallery.sh: build first ($wendlow is missing)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/wendlow-gallery-XXXXXX")
pids=""
cleanup() { for p in $pids; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT
trap 'exit 1' INT TERM

# Waits until the command succeeds (at most about 15 s).
until_true() {
  n=0
  until "$@" >/dev/null 2>&1; do
    n=$((n + 1)); [ $n -lt 300 ] || { echo "gallery.sh: gave up waiting for: $*" >&2; return 1; }
    sleep 0.05
  done
}
window_named() { xdotool search --onlyvisible --name "^$1\$" | head -n1; }
has_window() { [ -n "$(window_named "$1")" ]; }
# Shown, framed by the window manager and holding the keyboard focus.
ready() {
  w=$(window_named "$1"); [ -n "$w" ] || return 1
  xprop -id "$w" _NET_FRAME_EXTENTS | grep -q '=' || return 1
  [ "$(xdotool getwindowfocus getwindowname 2>/dev/null)" = "$1" ]
}
# The program's docked icon: its one viewable window inside the panel.
icon() { xdotool search --onlyvisible --classname '^wendlow$' | while read -r w; do
           [ "$(xwininfo -id "$w" | sed -n 's/.*Width: //p')" -le $((48 * scale)) ] && echo "$w"; done | head -n1; }
has_icon() { [ -n "$(icon)" ]; }
# A popup (the menu, a tooltip) of the program: an override-redirect window that is not the icon.
menu() { for w in $(xdotool search --onlyvisible --classname '^wendlow$'); do
           xwininfo -id "$w" | grep -q 'Override Redirect State: yes' && [ "$w" != "$(icon)" ] && echo "$w"; done | head -n1; }
has_menu() { [ -n "$(menu)" ]; }
shot() { import -window "${2:-root}" "$shots/$1.png"; echo "$shots/$1.png"; }
# The panel's corner: the icon on the panel.
shot_corner() {
  import -window root -crop "$((200 * scale))x$((60 * scale))+$((600 * scale))+0" "$shots/$1.png"; echo "$shots/$1.png"
}

start_desktop() {
  # The last window manager's mark on the root window would count as this one's.
  xprop -root -remove _NET_SUPPORTING_WM_CHECK 2>/dev/null || true
  openbox >/dev/null 2>&1 & pids="$pids $!"
  until_true xprop -root _NET_SUPPORTING_WM_CHECK
  if [ "${1:-}" != "no-panel" ]; then
    trayer --edge top --align right --widthtype request --height 24 --transparent true --alpha 0 --tint 0x4a6984 \
      >/dev/null 2>&1 & pids="$pids $!"
    # The panel is up (it takes the tray right after), however long a loaded machine
    # makes it take; the program's own wait for a tray host is shorter.
    until_true xdotool search --classname '^panel$'
  fi
}
# A fresh profile for each scene; $1: the [Options] lines.
profile() {
  export HOME="$work/home-$1" XDG_CONFIG_HOME="$work/home-$1/config"
  mkdir -p "$XDG_CONFIG_HOME/Corvane"
  printf '[Options]\n%s\n' "$2" >"$XDG_CONFIG_HOME/Corvane/Wendlow.conf"
  if [ -n "${WENDLOW_FONT_SIZE:-}" ]; then
    # The desktop's general font, as qt6ct's settings set it.
    mkdir -p "$XDG_CONFIG_HOME/qt6ct"
    printf '[Appearance]\nstyle=Fusion\n[Fonts]\ngeneral="DejaVu Sans,%s,-1,5,400,0,0,0,0,0,0,0,0,0,0,1"\n' \
      "$WENDLOW_FONT_SIZE" >"$XDG_CONFIG_HOME/qt6ct/qt6ct.conf"
    export QT_QPA_PLATFORMTHEME=qt6ct
  fi
}
run_wendlow() { "$wendlow" "$@" >"$work/wendlow.log" 2>&1 & wendlow_pid=$!; pids="$pids $wendlow_pid"; }
stop_wendlow() { kill "$wendlow_pid" 2>/dev/null || true; wait "$wendlow_pid" 2>/dev/null || true; }

scene_tray() {
  profile tray "POS=smtp.example.org"
  run_wendlow
  until_true has_icon
  xdotool mousemove --window "$(icon)" 8 8
  until_true has_menu            # the tooltip, a popup of its own
  shot_corner tray-icon
  xdotool mousemove --window "$(icon)" 8 8 click 3
  until_true has_menu
  shot tray-menu
  xdotool key Escape
  stop_wendlow
}

scene_prompt() {
  profile prompt ""
  run_wendlow
  until_true ready "Post Server"
  shot post-server-prompt
  xdotool key Return            # OK with an empty field
  until_true ready Wendlow
  shot post-server-warning
  xdotool key Return
  until_true ready "Post Server"
  xdotool key Escape
  stop_wendlow
}

scene_save_failure() {
  profile save-failure ""
  run_wendlow
  until_true ready "Post Server"
  xdotool type mail.example.org
  conf="$XDG_CONFIG_HOME/Corvane/Wendlow.conf"
  rm "$conf" && mkdir "$conf"
  xdotool key Return
  until_true ready Wendlow
  shot profile-write-failed
  xdotool key Return
  stop_wendlow
}

# The window with its frame, once it shows something other than picture $3 (an image
# signature) and two pictures in a row agree; sets $sig to what it shot.
shot_settled() {
  prev=""; n=0
  while :; do
    import -frame -window "$2" "$work/try.png"
    sig=$(identify -format '%#' "$work/try.png")
    [ "$sig" = "$prev" ] && [ "$sig" != "${3:-}" ] && break
    prev=$sig; n=$((n + 1)); [ $n -lt 150 ] || { echo "gallery.sh: $1 did not settle" >&2; return 1; }
  done
  cp "$work/try.png" "$shots/$1.png"; echo "$shots/$1.png"
}

scene_options() {
  profile options 'POS=mail.example.org
Security=1
User=ann@example.org
EM=ann@example.org
Add%20Text=2
Text="Kind regards,\nAnn Example"'
  run_wendlow
  until_true has_icon
  xdotool mousemove --window "$(icon)" 8 8 click 3
  until_true has_menu
  xdotool key o                 # "&Options..."
  until_true ready Options
  sheet=$(window_named Options)
  shot_settled options-general "$sheet"
  xdotool key ctrl+Tab
  shot_settled options-advanced "$sheet" "$sig"
  xdotool key ctrl+Tab
  shot_settled options-server "$sheet" "$sig"
  xdotool key alt+s Up            # Security "None": the login off, with its hint
  shot_settled options-server-none "$sheet" "$sig"
  xdotool key Escape
  stop_wendlow
}

# Opens Options on the Server Settings page and takes its picture.
server_page_shot() {
  run_wendlow
  until_true has_icon
  xdotool mousemove --window "$(icon)" 8 8 click 3
  until_true has_menu
  xdotool key o                 # "&Options..."
  until_true ready Options
  sheet=$(window_named Options)
  shot_settled "options-general-$1" "$sheet" >/dev/null
  xdotool key ctrl+Tab
  shot_settled "options-advanced-$1" "$sheet" "$sig" >/dev/null
  xdotool key ctrl+Tab
  shot_settled "$1" "$sheet" "$sig"
  rm -f "$shots/options-general-$1.png" "$shots/options-advanced-$1.png"
}

scene_sign_in() {
  # A keyring of the scene's own on this session's bus.
  export XDG_DATA_HOME="$work/keyring-data"
  mkdir -p "$XDG_DATA_HOME"
  printf gallery | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
  pids="$pids $!"
  base='POS=smtp.example.org
Security=1
User=ann@example.org
EM=ann@example.org'

  # A password typed, kept on OK, then the page again: "Forget password".
  profile sign-in-password "$base"
  server_page_shot options-server-password-typed >/dev/null
  xdotool key alt+w
  xdotool type --delay 20 secret-pass
  xdotool key Return
  until_true sh -c "! xdotool search --onlyvisible --name '^Options\$'"
  stop_wendlow
  server_page_shot options-server-password-stored
  xdotool key Escape; stop_wendlow
  rm -f "$shots/options-server-password-typed.png"

  profile sign-in-none "$base
Login=OAuth2
Provider=Microsoft"
  server_page_shot options-server-oauth-not-signed-in
  xdotool key Escape; stop_wendlow

  # Signed in through the tests' scripted provider and stand-in browser.
  sh "$root/tests/support/make_test_certs.sh" "$work/certs"
  export SSL_CERT_FILE="$work/certs/ca.pem"
  mkdir -p "$work/provider" "$work/bin"
  /usr/bin/python3 "$root/tests/support/oauth_server.py" "$work/provider" --cert="$work/certs/server" \
    >"$work/provider.port" &
  pids="$pids $!"
  until_true grep -q PORT "$work/provider.port"
  port=$(sed -n 's/^PORT //p' "$work/provider.port")
  printf '#!/bin/sh\n/usr/bin/python3 %s "$1" &\n' "$root/tests/support/oauth_browser.py" >"$work/bin/xdg-open"
  chmod +x "$work/bin/xdg-open"
  profile sign-in-done "$base
Login=OAuth2
Provider=Other
Authorization%20URL=https://127.0.0.1:$port/authorize
Token%20URL=https://127.0.0.1:$port/token
Client%20ID=wendlow-test
Scope=mail"
  PATH="$work/bin:$PATH" OAUTH_BROWSER_LOG="$work/browser.json" "$wendlow" --sign-in >"$work/sign-in.log" 2>&1
  server_page_shot options-server-oauth-signed-in
  xdotool key Escape; stop_wendlow

  # GNOME Online Accounts (python3-dbusmock) holds the address.
  /usr/bin/python3 "$root/tests/support/online_accounts_mock.py" ann@example.org=gallery-token >"$work/goa.out" &
  pids="$pids $!"
  until_true grep -q READY "$work/goa.out"
  profile sign-in-goa "$base
Login=OAuth2
Provider=Google"
  server_page_shot options-server-oauth-online-accounts
  xdotool key Escape; stop_wendlow
}

scene_composer() {
  # Names used before; nobody listens at the Post Server, so the send fails.
  profile composer "POS=127.0.0.1:1
EM=me@example.org
[History]
To\\0=Smithers
To\\1=Smith
To\\Max=2"
  run_wendlow
  until_true has_icon
  xdotool mousemove --window "$(icon)" 8 8 click --repeat 2 --delay 80 1
  until_true ready "New EMail"
  shot composer-empty
  xdotool type --delay 30 smi
  shot composer-completing
  xdotool type --delay 30 th
  xdotool key Tab
  xdotool type --delay 30 s@example.org
  xdotool key Tab
  xdotool type --delay 30 Test
  xdotool key Return
  until_true ready Wendlow
  shot composer-send-failed
  xdotool key Return
  until_true ready Test
  shot composer-after-failure
  xdotool key Escape
  stop_wendlow
}

scene_mailto() {
  profile mailto "POS=127.0.0.1:1
EM=me@example.org"
  mkdir -p "$work/files"
  head -c 48213 /dev/urandom >"$work/files/Quarterly report.pdf"
  photo="$work/files/$(printf 'Gr\303\274\303\237e aus K\303\266ln.jpg')"
  head -c 1830000 /dev/urandom >"$photo"
  printf 'notes\n' >"$work/files/notes.txt"
  run_wendlow
  until_true has_icon
  "$wendlow" --compose --bcc archive@example.org --attach "$work/files/Quarterly report.pdf" \
    --attach "$photo" \
    "mailto:ann@example.org,Bob%20Example%20%3Cbob@example.org%3E?cc=carl@example.org&subject=Quarterly%20report&body=Here%20it%20is.%0D%0A%0D%0AAnn&attach=$work/files/notes.txt"
  until_true ready "Quarterly report"
  shot composer-copies-attachments
  xdotool key Escape
  stop_wendlow
}

scene_outbox() {
  profile outbox "POS=127.0.0.1:1
EM=me@example.org"
  export XDG_STATE_HOME="$HOME/state"
  sendmail="$(dirname "$wendlow")/wendlow-sendmail"
  # One refused for good by a server that knows no such user: Unsent, with its reply.
  mkdir -p "$work/sink"
  /usr/bin/python3 "$root/tests/support/smtp_sink.py" "$work/sink" \
    "accounts@example.org=550 5.1.1 <accounts@example.org>: Recipient address rejected: User unknown" \
    >"$work/sink.port" & pids="$pids $!"
  until_true grep -q PORT "$work/sink.port"
  printf 'Subject: Invoice 2291\n\nPlease find the figures below.\n' | "$sendmail" accounts@example.org
  profile outbox "POS=127.0.0.1:$(sed -n 's/PORT //p' "$work/sink.port")
EM=me@example.org"
  "$sendmail" -q || true
  # Two that wait: nobody answers at the Post Server.
  profile outbox "POS=127.0.0.1:1
EM=me@example.org"
  printf 'Subject: Quarterly figures\n\nHello Ann,\n' | "$sendmail" ann@example.org
  printf 'Subject: Minutes of Monday\n\nHello both,\n' | "$sendmail" bob@example.org carol@example.org
  run_wendlow
  until_true has_icon
  xdotool mousemove --window "$(icon)" 8 8 click 3
  until_true has_menu
  xdotool key b                 # Out&box...
  until_true ready Outbox
  shot outbox-window "$(window_named Outbox)"
  xdotool key Escape
  # A composer closed with typed text; the next one offers it.
  xdotool mousemove --window "$(icon)" 8 8 click --repeat 2 --delay 80 1
  until_true ready "New EMail"
  xdotool type --delay 30 "Ann"
  xdotool key Tab
  xdotool type --delay 30 ann@example.org
  xdotool key Tab
  xdotool type --delay 30 "Budget draft"
  xdotool key Tab
  xdotool type --delay 30 "The numbers for next year, as far as I have them"
  xdotool key Escape
  until_true sh -c "! xdotool search --onlyvisible --name '^Budget draft\$'"
  xdotool mousemove --window "$(icon)" 8 8 click --repeat 2 --delay 80 1
  until_true ready "New EMail"
  shot composer-restore "$(window_named "New EMail")"
  xdotool key Escape
  stop_wendlow
  unset XDG_STATE_HOME
}

scene_about() {
  # A web server on loopback that takes its time over the version file, then has 7.
  python3 -c '
import http.server, socketserver, sys, time
class H(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        time.sleep(2)
        self.send_response(200); self.send_header("Content-Length", "1"); self.end_headers(); self.wfile.write(b"7")
    def log_message(self, *a): pass
s = socketserver.TCPServer(("127.0.0.1", 0), H)
print(s.server_address[1], flush=True)
s.serve_forever()' >"$work/port" & pids="$pids $!"
  until_true test -s "$work/port"
  export WENDLOW_MAKER_URL="http://127.0.0.1:$(cat "$work/port")"
  profile about "POS=smtp.example.org"
  run_wendlow
  until_true has_icon
  xdotool mousemove --window "$(icon)" 8 8 click 3
  until_true has_menu
  xdotool key a                 # "&About Wendlow..."
  until_true ready "About Wendlow"
  about=$(window_named "About Wendlow")
  shot_settled about "$about"
  # The web-site link, 70,110 in the template's units (at the default font).
  if [ -z "${WENDLOW_FONT_SIZE:-}" ]; then
    xdotool mousemove --window "$about" $((130 * scale)) $((188 * scale))
    shot_settled about-link-hovered "$about" "$sig"
  fi
  xdotool key Tab                 # from OK to the first link
  shot_settled about-link-focused "$about" "$sig"
  xdotool key alt+u               # "Check for &Update"
  until_true has_window "Checking for new version of Wendlow..."
  shot_settled update-checking "$(window_named "Checking for new version of Wendlow...")"
  until_true has_window "Finished Checking"
  shot_settled update-newer "$(window_named "Finished Checking")"
  xdotool key Escape
  unset WENDLOW_MAKER_URL
  stop_wendlow
}

scene_no_tray() {
  profile no-tray "POS=smtp.example.org"
  run_wendlow
  n=0; until ready Wendlow; do n=$((n + 1)); [ $n -lt 400 ] || break; sleep 0.05; done
  shot tray-icon-failed
  xdotool key Return
  stop_wendlow
}

for scene in ${*:-$SCENES}; do
  case "$scene" in
    no-tray) start_desktop no-panel ;;
    *) start_desktop ;;
  esac
  "scene_$(echo "$scene" | tr - _)"
  # Gone before the next scene's desktop starts: a panel still holding the tray
  # would leave the next one without it.
  for p in $pids; do kill "$p" 2>/dev/null || true; done
  for p in $pids; do wait "$p" 2>/dev/null || true; done
  pids=""
done
