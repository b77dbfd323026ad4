#!/bin/sh
# The package as a user meets it, in a fresh Debian 12 root (mmdebstrap, minbase):
# apt-get install ./the.deb, sends as a user to aiosmtpd on the root's own loopback,
# apt-get remove and purge; then an older package upgraded to this one (in_root.sh has
# the steps). The root's base and the packages apt fetched are kept under WORK_DIR/cache
# between runs; each run starts from a fresh copy of the base.
# Usage: install_test.sh DEB WORK_DIR
# Skipped (status 77) only when no root can be made here: not run as root, or no
# Debian mirror answers.
set -eu
deb=$(realpath "$1")
work=$(realpath -m "$2")
here=$(dirname "$(realpath "$0")")
skip() { echo "SKIPPED: $*"; exit 77; }
for tool in mmdebstrap:mmdebstrap unshare:util-linux chroot:coreutils ip:iproute2 dpkg-deb:dpkg; do
  command -v "${tool%%:*}" >/dev/null || { echo "${tool%%:*} is missing: apt-get install ${tool#*:}"; exit 1; }
done
[ "$(id -u)" -eq 0 ] || skip "a Debian root needs root's rights (chroot, mounts); run the tests as root"

cache=$work/cache
root=$work/root
mkdir -p "$cache/archives/partial" "$cache/lists/partial"
base=$cache/bookworm-minbase.tar
if [ ! -s "$base" ]; then
  echo "== making the Debian 12 base (kept in $base)"
  if ! mmdebstrap --variant=minbase --format=tar bookworm "$base.part" >"$work/mmdebstrap.log" 2>&1; then
    tail -n 20 "$work/mmdebstrap.log"
    rm -f "$base.part"
    skip "no Debian 12 root can be made here: mmdebstrap failed (is a Debian mirror reachable?)"
  fi
  mv "$base.part" "$base"
fi

# An older package: this one as a lower version, with its modules where installs before
# the multiarch folder had them.
version=$(dpkg-deb --field "$deb" Version)
old_version="${version%-*}~earlier-1"
new_name=$(basename "$deb")
old_name="wendlow_${old_version}_amd64.deb"
rm -rf "$work/old"
dpkg-deb --raw-extract "$deb" "$work/old"
sed -i "s/^Version: .*/Version: $old_version/" "$work/old/DEBIAN/control"
mkdir "$work/old/usr/lib/wendlow"
mv "$work/old/usr/lib/x86_64-linux-gnu/wendlow/"*.so "$work/old/usr/lib/wendlow/"
rm -r "$work/old/usr/lib/x86_64-linux-gnu"
(cd "$work/old" && find usr -type f | sort | xargs md5sum >DEBIAN/md5sums)

mounted() { grep -q " $root/" /proc/self/mounts; }
! mounted || { echo "something is still mounted under $root"; exit 1; }
rm -rf "$root"
mkdir -p "$root"
tar -xf "$base" -C "$root"
cp /etc/resolv.conf "$root/etc/resolv.conf"
mkdir -p "$root/srv/pkgtest"
cp "$deb" "$root/srv/pkgtest/$new_name"
dpkg-deb --root-owner-group --build "$work/old" "$root/srv/pkgtest/$old_name" >/dev/null
cp "$here/in_root.sh" "$here/answer_on_terminal.py" "$root/srv/pkgtest/"
chmod -R a+rX "$root/srv/pkgtest"
rm -rf "$work/old"

# In a mount and process namespace of its own: its mounts and processes end with it.
# The sends and everything after them run in a network namespace with only loopback.
status=0
unshare --mount --pid --fork --kill-child sh -eu -c '
  root=$1 cache=$2 new=$3 old=$4
  mount -t proc proc "$root/proc"
  mount -t devpts -o newinstance,ptmxmode=0666 devpts "$root/dev/pts"
  mount --bind "$root/dev/pts/ptmx" "$root/dev/ptmx"
  mount -t tmpfs tmpfs "$root/tmp"
  mount --bind "$cache/archives" "$root/var/cache/apt/archives"
  mount --bind "$cache/lists" "$root/var/lib/apt/lists"
  in_root() {
    env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 chroot "$root" /bin/sh /srv/pkgtest/in_root.sh "$@"
  }
  in_root "$new" "$old" install
  unshare --net sh -eu -c "ip link set lo up; $(command -v env) -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
    LANG=C.UTF-8 chroot \"\$0\" /bin/sh /srv/pkgtest/in_root.sh \"\$@\"" "$root" "$new" "$old" use remove upgrade
' sh "$root" "$cache" "$new_name" "$old_name" || status=$?
mounted || rm -rf "$root"
exit $status
