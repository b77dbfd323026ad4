#!/bin/sh
# The Debian package as made from this build: its files, its control fields, the
# desktop's validators on the files it installs, lintian, and hardening-check on every
# program and module.
# Usage: package_test.sh DEB CONTENTS VERSION
set -eu
deb=$1 contents=$2 version=$3
export LC_ALL=C.UTF-8
for tool in dpkg-deb:dpkg lintian:lintian hardening-check:devscripts desktop-file-validate:desktop-file-utils \
    appstreamcli:appstream; do
  command -v "${tool%%:*}" >/dev/null || { echo "${tool%%:*} is missing: apt-get install ${tool#*:}"; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/wendlow-package-XXXXXX")
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }

# Every entry, with its mode, and nothing more.
dpkg-deb --contents "$deb" >"$work/listing"
awk '{ p = $1; $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print p " " $0 }' "$work/listing" | sort -k2 >"$work/have"
grep -v '^#' "$contents" | sort -k2 >"$work/want"
diff -u "$work/want" "$work/have" >"$work/diff" || { fail "the files differ from $contents (- expected, + packed):"; cat "$work/diff"; }
awk '$2 != "root/root" { print "FAIL: not owned by root: " $0 }' "$work/listing" | grep . && status=1

# The control fields.
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = wendlow ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), not $version"
[ "$(field Architecture)" = amd64 ] || fail "Architecture: $(field Architecture)"
[ "$(field Section)" = mail ] || fail "Section: $(field Section)"
# One library found by dpkg-shlibdeps for the program and each module, and what is
# used without being linked.
depends=$(field Depends)
for p in libc6 libstdc++6 libqt6widgets6 libqt6network6 libqt6keychain1 libqt6core6 libssl3 xdg-utils; do
  echo "$depends" | tr ',' '\n' | grep -q "^ *$p\( \|$\)" || fail "Depends lacks $p: $depends"
done
recommends=$(field Recommends)
for p in gnome-keyring libsecret-1-0 notification-daemon; do
  echo "$recommends" | tr ',|' '\n\n' | grep -q "^ *$p\( \|$\)" || fail "Recommends lacks $p: $recommends"
done
[ "$(field Description | wc -l)" -ge 3 ] || fail "no extended description"

dpkg-deb --extract "$deb" "$work/root"
doc=$work/root/usr/share/doc/wendlow
head -n1 "$doc/copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "copyright is not in the machine-readable format"
gzip -dc "$doc/changelog.Debian.gz" | head -n1 | grep -q "^wendlow ($version) " || fail "changelog.Debian.gz is not for $version"
# The program runs from where the package puts it.
[ "$("$work/root/usr/bin/wendlow" --version)" = "wendlow ${version%-*}" ] || fail "wendlow --version: $("$work/root/usr/bin/wendlow" --version)"

desktop-file-validate "$work/root/usr/share/applications/wendlow.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net --explain "$work/root/usr/share/metainfo/example.corvane.Wendlow.metainfo.xml" ||
  fail "appstreamcli validate"

# lintian: no error and no warning (its one override is in packaging/lintian-overrides).
lintian --fail-on none --display-info --show-overrides "$deb" >"$work/lintian" 2>&1 || fail "lintian did not run:"
grep -v '^running with root privileges' "$work/lintian" || true
grep -q '^[EW]:' "$work/lintian" && fail "lintian reports errors or warnings"

# hardening-check: PIE, stack protector, fortified calls, RELRO, immediate binding
# (control-flow protection is left out: Debian 12's own start files lack its marking).
# Where no call was left for _FORTIFY_SOURCE to check, it says "only unprotected
# functions found"; those modules are named here with the fortifiable calls they may
# make unchecked: the compiler proved them safe (poll on one pollfd), or lintian counts
# them as false positives too (memcpy, memmove, memset: inlined Qt and C++ library code).
unchecked_allowed() {
  case "$1" in
    wendlow-http.so) echo "poll" ;;
    wendlow-keyring.so) echo "poll" ;;
    wendlow-accounts.so) echo "poll" ;;
    *) return 1 ;;
  esac
}
libc=$(ldconfig -p | awk '$1 == "libc.so.6" && /x86-64/ { print $NF; exit }')
nm -D --defined-only "$libc" | awk '{ print $3 }' | sed -n 's/^__\(.*\)_chk@.*/\1/p' |
  grep -vx 'w\{0,1\}mem\(cpy\|move\|set\)' | sort -u >"$work/fortifiable"
elves=$(find "$work/root" -type f -exec sh -c '[ "$(head -c4 "$1" | tail -c3)" = ELF ]' sh {} \; -print | sort)
[ "$(echo "$elves" | wc -l)" -eq 6 ] || fail "expected the program and five modules, found: $elves"
for elf in $elves; do
  name=$(basename "$elf")
  if allowed=$(unchecked_allowed "$name"); then
    hardening-check --nocfprotection --nofortify "$elf" || fail "hardening-check $name"
    hardening-check --nocfprotection "$elf" | grep -q 'Fortify Source functions: no, only unprotected functions found' ||
      echo "note: $name now has checked calls; it may leave the list of exceptions"
    nm -D --undefined-only "$elf" | awk '{ print $2 }' | sed 's/@.*//' | sort -u | comm -12 - "$work/fortifiable" >"$work/unchecked"
    echo "$allowed" | tr ' ' '\n' | grep . | sort -u | comm -23 "$work/unchecked" - >"$work/new" || true
    [ ! -s "$work/new" ] || fail "$name calls unchecked: $(tr '\n' ' ' <"$work/new")"
  else
    hardening-check --nocfprotection "$elf" || fail "hardening-check $name"
  fi
done
exit $status
