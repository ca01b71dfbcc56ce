#!/bin/sh
# Reads the built launcher and checks what the build promises of it.
#   binary_test.sh LAUNCHER BUILD_TYPE
set -eu
launcher=$1
build_type=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
headers=$(readelf -hldW "$launcher")
imports=$(nm -D --undefined-only "$launcher" | awk '{print $2}')

echo "$headers" | grep -Eq 'Type: +DYN' || fail "not a position-independent executable"
echo "$headers" | grep -q 'FLAGS_1.*PIE' || fail "no PIE flag"
echo "$headers" | grep -q 'GNU_RELRO' || fail "no RELRO segment"
echo "$headers" | grep -Eq '\(FLAGS\).*BIND_NOW|FLAGS_1.*NOW' || fail "no immediate binding: RELRO is partial"
echo "$headers" | grep -E 'GNU_STACK' | grep -Eq ' RW +0x' || fail "the stack is executable"
echo "$imports" | grep -q '^__stack_chk_fail' || fail "no stack protector"
case $build_type in
Debug) ;;
*) echo "$imports" | grep -Eq '^__fprintf_chk' || fail "calls are not fortified" ;;
esac
needed=$(echo "$headers" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
[ "$needed" = "libc.so.6 " ] || fail "needs more than the C library: $needed"
allocating=$(echo "$imports" | grep -E '^(malloc|calloc|realloc|free|strdup|_Znw|_Zna|_Zdl|_Zda)' || true)
[ -z "$allocating" ] || fail "the launcher allocates: $allocating"
echo "PASS: $launcher"
