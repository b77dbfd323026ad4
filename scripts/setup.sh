#!/bin/sh
# Installs what a fresh Debian 12 machine lacks, then configures and builds.
set -eu
cd "$(dirname "$0")/.."

PACKAGES="cmake ninja-build g++ pkg-config qt6-base-dev libxcb1-dev libgtest-dev libbenchmark-dev libssl-dev openssl qtkeychain-qt6-dev
 gnome-keyring libsecret-1-0
 python3 python3-aiosmtpd xvfb xauth xdotool trayer x11-utils imagemagick dbus dbus-x11 xdg-utils
 clang libclang-rt-14-dev
 locales-all fonts-dejavu-core msmtp curl swaks time openbox git-email libmailtools-perl s-nail
 weston qt6-wayland python3-pyatspi at-spi2-core desktop-file-utils appstream postfix
 xfce4-panel qt6ct"
# Cyrus SASL's tools and mechanisms for the Postfix test; Dovecot's submission service.
PACKAGES="$PACKAGES sasl2-bin libsasl2-modules dovecot-core dovecot-submissiond"
# The GNOME Online Accounts stand-in of the OAuth test.
PACKAGES="$PACKAGES python3-dbusmock"
# The Debian package: CPack's dpkg-shlibdeps and file, lintian, hardening-check, and
# the fresh Debian 12 root its install test makes.
PACKAGES="$PACKAGES dpkg-dev file lintian devscripts mmdebstrap iproute2"
# The Outbox's desktop test: NetworkManager and the notification service as mocks.
PACKAGES="$PACKAGES python3-dbusmock"

missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  echo "Installing:$missing"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
fi

BUILD_DIR="${BUILD_DIR:-build}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" >/dev/null
cmake --build "$BUILD_DIR"
