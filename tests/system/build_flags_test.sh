#!/bin/sh
# Configures the project as a distribution builds it, with flags of its own,
# and checks the compile line of the launcher: the builder's stack protector
# and fortification level stand (the project's own come only where the
# builder gives none), and warnings stop the build unless turned off.
#   build_flags_test.sh SOURCE_DIR
set -eu
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Prints the compile line of src/main.cpp for the given CXXFLAGS and options.
compile_line() {
    flags=$1
    shift
    rm -rf "$work/build"
    CXXFLAGS=$flags cmake -S "$source_dir" -B "$work/build" -G Ninja -DBUILD_TESTING=OFF \
        -DCMAKE_BUILD_TYPE=None -DCMAKE_EXPORT_COMPILE_COMMANDS=ON "$@" >"$work/configure.log" 2>&1 ||
        { cat "$work/configure.log"; fail "configure"; }
    python3 -I -c 'import json, sys
for entry in json.load(open(sys.argv[1])):
    if entry["file"].endswith("/src/main.cpp"):
        print(entry["command"])' "$work/build/compile_commands.json"
}

# The last of each kind of option is the one the compiler takes.
last_of() { printf '%s\n' $2 | grep -E -- "$1" | tail -1; }

while IFS='|' read -r flags options fortify protector werror; do
    line=$(compile_line "$flags" $options)
    [ "$(last_of '^-D_FORTIFY_SOURCE=' "$line")" = "$fortify" ] ||
        fail "CXXFLAGS '$flags': fortification is '$(last_of '^-D_FORTIFY_SOURCE=' "$line")', not '$fortify': $line"
    [ "$(last_of '^-fstack-protector' "$line")" = "$protector" ] ||
        fail "CXXFLAGS '$flags': the stack protector is '$(last_of '^-fstack-protector' "$line")', not '$protector': $line"
    [ "$(last_of '^-Werror$' "$line")" = "$werror" ] || fail "options '$options': -Werror is '$(last_of '^-Werror$' "$line")', not '$werror'"
done <<'CASES'
-O2||-D_FORTIFY_SOURCE=2|-fstack-protector-strong|-Werror
-O2 -D_FORTIFY_SOURCE=3 -fstack-protector-all||-D_FORTIFY_SOURCE=3|-fstack-protector-all|-Werror
-O2 -Wp,-D_FORTIFY_SOURCE=3 -fstack-protector-strong|-DDORVANE_WERROR=OFF||-fstack-protector-strong|
CASES
echo "PASS: build flags"
