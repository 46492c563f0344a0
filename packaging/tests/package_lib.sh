# Shared by the package tests: making the packages, reporting failures.
# shellcheck shell=bash

failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# Makes the packages from the build's binaries into <out> (CPack installs and packs, it builds
# nothing): nerova_*.deb and nerova-server_*.deb.
make_packages() {
    local build=$1 out=$2
    if ! cpack --config "$build/CPackConfig.cmake" -B "$out" >"$out.log" 2>&1; then
        cat "$out.log" >&2
        echo "FAIL: cpack could not make the packages (is everything built?)" >&2
        return 1
    fi
    client_deb=$(echo "$out"/nerova_*.deb)
    server_deb=$(echo "$out"/nerova-server_*.deb)
    [[ -f $client_deb && -f $server_deb ]] || {
        echo "FAIL: cpack made no nerova and nerova-server packages in $out" >&2
        return 1
    }
}

finish() {
    if ((failures > 0)); then
        echo "$failures check(s) failed" >&2
        exit 1
    fi
    echo "all checks passed"
    exit 0
}
