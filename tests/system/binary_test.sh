#!/bin/sh
# Reads the built launcher and checks what the build promises of it.
#   binary_test.sh LAUNCHER BUILD_TYPE LINK_MODE COMPILER_ID
set -eu
launcher=$1
build_type=$2
link=$3
compiler=$4
fail() { echo "FAIL: $*" >&2; exit 1; }
headers=$(readelf -hldW "$launcher")

# The launcher's own functions, disassembled: what they call is what its
# code does, whether or not the C library is linked in.
own=$(nm "$launcher" | awk '$2 ~ /^[Tt]$/ && $3 ~ /^(main|_Z[0-9]+(check_script|scrub_environment|require_program_name|limit_core_dumps|default_child_signal|take_group|set_environment|exec_script|refuse)[A-Za-z]*)$/ {print $3}')
[ "$(echo "$own" | wc -l)" -ge 10 ] || fail "cannot find the launcher's functions: $own"
code=$(for f in $own; do objdump -d --no-show-raw-insn "--disassemble=$f" "$launcher"; done)
check_script=$(objdump -d --no-show-raw-insn "--disassemble=$(echo "$own" | grep check_script)" "$launcher")

case $link in
dynamic | static-pie)
    echo "$headers" | grep -Eq 'Type: +DYN' || fail "not a position-independent executable"
    echo "$headers" | grep -q 'FLAGS_1.*PIE' || fail "no PIE flag"
    echo "$headers" | grep -Eq '\(FLAGS\).*BIND_NOW' || fail "no immediate binding: RELRO is partial" ;;
static)
    echo "$headers" | grep -Eq 'Type: +EXEC' || fail "not a static executable" ;;
*) fail "unknown link mode $link" ;;
esac
needed=$(echo "$headers" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
case $link in
dynamic) [ "$needed" = "libc.so.6 " ] || fail "needs more than the C library: $needed" ;;
*) [ -z "$needed" ] || fail "a static launcher needs $needed"
   if echo "$headers" | grep -q 'INTERP'; then fail "a static launcher names a loader"; fi ;;
esac
echo "$headers" | grep -q 'GNU_RELRO' || fail "no RELRO segment"
echo "$headers" | grep -E 'GNU_STACK' | grep -Eq ' RW +0x' || fail "the stack is executable"
echo "$check_script" | grep -q '__stack_chk_fail' || fail "no stack protector in check_script"
# The C library's headers fortify fprintf in C++ for GCC only.
case $build_type:$compiler in
Debug:*) ;;
*:Clang) echo "note: fprintf is not fortified: the C library does not fortify it in C++ built with Clang" ;;
*) echo "$check_script" | grep -q '__fprintf_chk' || fail "fprintf is not fortified" ;;
esac
allocating=$(echo "$code" | grep -E 'call.*<(malloc|calloc|realloc|free|strdup|_Znw|_Zna|_Zdl|_Zda)' || true)
[ -z "$allocating" ] || fail "the launcher allocates: $allocating"
# The manual's words for the rule table belong to the page, not the launcher
# (lintian reads a command's name in them as a missing dependency).
if strings "$launcher" | grep -q "the caller's"; then fail "the launcher holds the manual's words"; fi
echo "PASS: $launcher ($link)"
