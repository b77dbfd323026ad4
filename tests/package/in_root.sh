#!/bin/sh
# Run by install_test.sh inside the fresh Debian 12 root, in /srv/pkgtest with the
# packages beside it. Phases:
#   install   apt-get install ./NEW (with the network); then the SMTP server's aiosmtpd
#   use       sends as the user ann through aiosmtpd on this root's own loopback
#   remove    apt-get remove (then dpkg --purge): no file of the package left
#   upgrade   OLD, then NEW over it: the user's files stay, none of OLD's is left;
#             then apt-get purge
# Usage: in_root.sh NEW_DEB OLD_DEB PHASE...
set -eu
cd /srv/pkgtest
new=$1 old=$2
shift 2
export DEBIAN_FRONTEND=noninteractive LC_ALL=C
fail() { echo "FAIL: $*"; exit 1; }
step() { echo "== $*"; }
apt_get() { apt-get -y -q -o Dpkg::Use-Pty=0 "$@"; }

# A package's entries (files, links, folders), and those that are its own by name.
entries() { dpkg-deb --contents "$1" | awk '{ print $6 }' | sed 's,^\.,,; s,/$,,' | grep . | sort; }
own_entries() { entries "$1" | grep wendlow; }
all_present() { for p in $(entries "$1"); do [ -e "$p" ] || [ -L "$p" ] || fail "$p is missing"; done; }
none_left() {
  for p in $(own_entries "$1"); do
    if [ -e "$p" ] || [ -L "$p" ]; then fail "$p is left"; fi
  done
  stray=$(find / -xdev \( -path /proc -o -path /home -o -path /srv/pkgtest -o -path /tmp -o -path /root \
    -o -path /var/cache/apt/archives \) -prune -o -name '*wendlow*' -print)
  [ -z "$stray" ] || fail "left: $stray"
}

# The desktop's user, who sends; the profile and the rest of the home are theirs.
as_ann() {
  setpriv --reuid=ann --regid=ann --init-groups env -i HOME=/home/ann USER=ann LOGNAME=ann \
    PATH=/usr/bin:/bin LANG=C.UTF-8 "$@"
}
home_sums() { (cd /home/ann && find . -type f -print0 | sort -z | xargs -0 md5sum); }

# Messages the server took, as a Maildir; each carries its envelope as X-MailFrom and
# X-RcptTo.
received() { cat maildir/new/* 2>/dev/null || true; }
wait_for_message() {
  n=$1 i=0
  until [ "$(ls maildir/new 2>/dev/null | wc -l)" -ge "$n" ]; do
    i=$((i + 1)); [ $i -le 200 ] || fail "aiosmtpd got no message $n"; sleep 0.05
  done
}

phase_install() {
  step "apt-get install ./$new"
  apt_get update
  # The recommended services are Debian 12 packages.
  apt_get install -s --install-recommends "./$new" >simulated
  for p in gnome-keyring libsecret-1-0 notification-daemon qt6-wayland ca-certificates; do
    grep -q "^Inst $p " simulated || fail "the recommended $p would not be installed: $(grep ^Inst simulated)"
  done
  apt_get install --no-install-recommends "./$new"
  [ "$(dpkg-query -W -f='${Status}' wendlow)" = "install ok installed" ] || fail "not installed"
  all_present "$new"
  # The files are the ones the package's checksums name (stripped, compressed).
  dpkg --verify wendlow || fail "dpkg --verify: the files differ from the package's md5sums"
  [ "$(command -v wendlow-sendmail)" = /usr/bin/wendlow-sendmail ] || fail "wendlow-sendmail is not on the PATH"
  # What the package depends on is enough: every library of the program and its
  # modules is there, and libssl, which is loaded without being linked.
  for elf in /usr/bin/wendlow /usr/lib/x86_64-linux-gnu/wendlow/*.so; do
    missing=$(ldd "$elf" | grep 'not found' || true)
    [ -z "$missing" ] || fail "$elf: $missing"
  done
  [ -e /usr/lib/x86_64-linux-gnu/libssl.so.3 ] || fail "libssl.so.3 is not installed"

  step "the test's own: aiosmtpd, the user ann"
  apt_get install --no-install-recommends python3-aiosmtpd
  useradd --create-home ann
}

phase_use() {
  step "aiosmtpd on 127.0.0.1:2525"
  rm -rf maildir
  python3 -m aiosmtpd -n -l 127.0.0.1:2525 -c aiosmtpd.handlers.Mailbox /srv/pkgtest/maildir >aiosmtpd.log 2>&1 &
  i=0
  until python3 -c 'import socket; socket.create_connection(("127.0.0.1", 2525), 1).close()' 2>/dev/null; do
    i=$((i + 1)); [ $i -le 200 ] || { cat aiosmtpd.log; fail "aiosmtpd does not answer"; }; sleep 0.05
  done
  printf 'Minutes of the meeting.\nSee you on Monday.\n' >body.txt
  chmod 644 body.txt

  step "the first start on a terminal asks for the Post Server and keeps it"
  as_ann mkdir -p /home/ann/.config/Corvane
  printf '[Options]\nEM=ann@example.org\n' | as_ann tee /home/ann/.config/Corvane/Wendlow.conf >/dev/null
  as_ann python3 answer_on_terminal.py "Please enter the address of your Post Server:" 127.0.0.1:2525 \
    wendlow "Bob Example" bob@example.org /srv/pkgtest/body.txt "From the package" >first.log ||
    { cat first.log; fail "the first send failed"; }
  grep -q "cannot save" first.log && { cat first.log; fail "the profile could not be written"; }
  grep -qx 'POS=127.0.0.1:2525' /home/ann/.config/Corvane/Wendlow.conf || fail "the Post Server was not kept"
  wait_for_message 1
  received | grep -qx 'Subject: From the package' || fail "not the message: $(received)"
  received | grep -qx 'X-RcptTo: bob@example.org' || fail "not to bob: $(received)"
  received | grep -qx 'See you on Monday.' || fail "not the text: $(received)"

  step "wendlow-sendmail -t"
  printf 'To: Carol Example <carol@example.org>\nSubject: Through sendmail\n\nNightly report.\n' |
    as_ann wendlow-sendmail -t || fail "wendlow-sendmail -t failed"
  wait_for_message 2
  received | grep -qx 'X-RcptTo: carol@example.org' || fail "not to carol: $(received)"
  received | grep -qx 'Subject: Through sendmail' || fail "not the sendmail message: $(received)"

  # A session bus's address (with no bus behind it) is what makes the program load the
  # module; no keyring answers, so the send stops for want of a password.
  step "a login looks in the keyring through its module"
  mkdir -p keyring/.config/Corvane
  printf '[Options]\nPOS=127.0.0.1:2525\nEM=ann@example.org\nSecurity=1\nUser=ann\n' >keyring/.config/Corvane/Wendlow.conf
  code=0
  env -i HOME=/srv/pkgtest/keyring PATH=/usr/bin:/bin LANG=C.UTF-8 DBUS_SESSION_BUS_ADDRESS=unix:path=/srv/pkgtest/no-bus \
    LD_DEBUG=files LD_DEBUG_OUTPUT=/srv/pkgtest/ld \
    wendlow Bob bob@example.org /srv/pkgtest/body.txt </dev/null >keyring.log 2>&1 || code=$?
  [ $code -eq 78 ] || { cat keyring.log; fail "a login without a password ended with $code, not 78"; }
  grep -q 'file=/usr/bin/\.\./lib/x86_64-linux-gnu/wendlow/wendlow-keyring\.so .*dynamically loaded' ld.* ||
    { cat keyring.log; grep -h 'file=' ld.*; fail "the keyring's module was not loaded"; }
  [ "$(wendlow --version)" = "wendlow $(dpkg-query -W -f='${Version}' wendlow | sed 's/-[^-]*$//')" ] ||
    fail "wendlow --version: $(wendlow --version)"
}

phase_remove() {
  step "apt-get remove, then purge"
  home_sums >home.before
  apt_get remove wendlow
  none_left "$new"
  # With no configuration files, remove leaves dpkg nothing for apt-get purge to find
  # (the upgrade below ends with one); dpkg's own purge has nothing left to do.
  dpkg --purge wendlow
  none_left "$new"
  status=$(dpkg-query -W -f='${Status}' wendlow 2>/dev/null || true)
  case "$status" in "" | *not-installed) ;; *) fail "dpkg still has wendlow: $status" ;; esac
  home_sums | cmp -s - home.before || fail "the home changed"
}

phase_upgrade() {
  step "$old, then $new over it"
  apt_get install --no-install-recommends "./$old"
  all_present "$old"
  as_ann mkdir -p /home/ann/.config/autostart
  printf '[Desktop Entry]\nType=Application\nName=Wendlow\nExec=/usr/bin/wendlow\n' |
    as_ann tee /home/ann/.config/autostart/wendlow.desktop >/dev/null
  home_sums >home.before
  apt_get install --no-install-recommends "./$new"
  [ "$(dpkg-query -W -f='${Version}' wendlow)" = "$(dpkg-deb --field "$new" Version)" ] || fail "not upgraded"
  all_present "$new"
  dpkg --verify wendlow || fail "dpkg --verify after the upgrade"
  entries "$new" >new.entries
  for p in $(own_entries "$old" | comm -23 - new.entries); do
    if [ -e "$p" ] || [ -L "$p" ]; then fail "$p of $old is left"; fi
  done
  home_sums | cmp -s - home.before || fail "the upgrade changed the user's files"
  printf 'To: dave@example.org\nSubject: After the upgrade\n\nStill here.\n' | as_ann wendlow-sendmail -t ||
    fail "no send after the upgrade"
  wait_for_message 3
  received | grep -qx 'Subject: After the upgrade' || fail "not the message after the upgrade"
  apt_get purge wendlow
  none_left "$new"
  none_left "$old"
}

for phase in "$@"; do
  "phase_$phase"
done
echo "== done: $*"
