#!/bin/sh
# Cross-builds the binary package for another architecture, as Debian's
# cross-building checks do, and checks that it holds a launcher for that
# architecture. Needs what scripts/deps cross installs, which adds the
# architecture to dpkg: CI runs it in a Debian system of its own.
set -eu
cd "$(dirname "$0")/../.."
fail() { echo "FAIL: $*" >&2; exit 1; }
[ "$(dpkg --print-architecture)" = arm64 ] && host=amd64 || host=arm64
case $host in arm64) machine=AArch64 ;; amd64) machine="Advanced Micro Devices X86-64" ;; esac
if ! dpkg --print-foreign-architectures | grep -qx "$host" || ! dpkg-query -W "crossbuild-essential-$host" >/dev/null 2>&1; then
    echo "SKIP: no cross build environment for $host here (scripts/deps cross makes one)"
    exit 77
fi

echo "== cross build for $host"
mkdir -p build
scripts/package --host-arch "$host" >build/cross.log 2>&1 || { tail -30 build/cross.log; fail "the cross build failed"; }
deb=$(ls build/package/dorvane_*_"$host".deb) || fail "no package for $host"
dpkg-deb --field "$deb" Architecture | grep -qx "$host" || fail "the package is not for $host"
dpkg-deb --field "$deb" Multi-Arch | grep -qx foreign || fail "the package is not Multi-Arch: foreign"
rm -rf build/package/unpacked
dpkg-deb --extract "$deb" build/package/unpacked
readelf -h build/package/unpacked/usr/bin/dorvane | grep -q "Machine: *$machine\$" ||
    { readelf -h build/package/unpacked/usr/bin/dorvane; fail "the launcher is not built for $host"; }
echo "PASS: cross build for $host"
