#!/usr/bin/env bash
# Fails on an #include that runs against the layers in a table (scripts/layers.txt), printing
# file:line, the include and the rule it breaks.
#
#   check-layering.sh ROOT [TABLE]      check the sources under ROOT
#   check-layering.sh --self-test ROOT  first prove on a small tree that a wrong-way include
#                                       fails, then check ROOT (the `layering` test)
set -u

# check ROOT TABLE: prints one line per wrong include; exit status 1 when there is any.
check() {
    local root table=$2
    root=$(realpath "$1")
    local -a folders=() prefixes=()
    local folder rest
    while read -r folder rest; do
        [[ -z $folder || $folder == \#* ]] && continue
        folders+=("$folder")
        prefixes+=("$rest")
    done <"$table"
    if ((${#folders[@]} == 0)); then
        echo "$table: no rules" >&2
        return 2
    fi

    local failed=0 file rel i pattern base sub best bestLen self allowed row line number text path
    local ok prefix target
    while IFS= read -r -d '' file; do
        rel=${file#"$root"/}
        best=-1 bestLen=0 self=""
        for i in "${!folders[@]}"; do
            pattern=${folders[$i]}
            if [[ $pattern == */\* ]]; then
                base=${pattern%/\*}
                [[ $rel == "$base"/*/* ]] || continue
                sub=${rel#"$base"/}
                sub=${sub%%/*}
                pattern=$base/$sub
            else
                [[ $rel == "$pattern"/* ]] || continue
                sub=""
            fi
            if ((${#pattern} > bestLen)); then
                best=$i bestLen=${#pattern} self=$sub row=$pattern
            fi
        done
        ((best < 0)) && continue
        allowed=${prefixes[$best]//\{\}/$self}

        while IFS= read -r line; do
            number=${line%%:*}
            text=${line#*:}
            path=${text#*\"}
            path=${path%%\"*}
            [[ $path == */* ]] || continue
            ok=0
            if [[ $path == ../* || $path == ./* ]]; then
                target=$(realpath -m "$(dirname "$file")/$path")
                [[ $target == "$root/$row"/* ]] && ok=1
            else
                for prefix in $allowed; do
                    [[ $path == "$prefix"* ]] && ok=1 && break
                done
            fi
            if ((ok == 0)); then
                echo "$rel:$number: #include \"$path\" breaks the layers: $row may include only $allowed"
                failed=1
            fi
        done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file")
    done < <(find "$root" \( -name 'build*' -o -name '.*' \) -prune -o -type f \
        \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.c' \) -print0 | sort -z)
    return $failed
}

# A tree with one include of each kind: the checker must report exactly the two wrong ones.
selfTest() {
    local dir
    dir=$(mktemp -d)
    mkdir -p "$dir/src/low" "$dir/src/high" "$dir/pages/a" "$dir/pages/b"
    cat >"$dir/rules.txt" <<'EOF'
# a comment
src/low     low/
src/high    low/ high/
pages/*     low/ pages/{}/
EOF
    printf '#include "low/base.h"\n#include <vector>\n#include "same_folder.h"\n' >"$dir/src/low/base.cpp"
    printf '#include "low/base.h"\n#include "high/top.h"\n' >"$dir/src/high/top.cpp"
    printf '#include "../high/top.h"\n' >"$dir/src/low/relative.cpp"
    printf '#include "pages/a/a.h"\n  #  include "high/top.h"\n' >"$dir/pages/a/a.cpp"
    printf '#include "pages/a/a.h"\n' >"$dir/pages/b/b.cpp"

    local out status
    out=$(check "$dir" "$dir/rules.txt")
    status=$?
    rm -rf "$dir"
    local expected
    expected=$(printf '%s\n' \
        'pages/a/a.cpp:2: #include "high/top.h" breaks the layers: pages/a may include only low/ pages/a/' \
        'pages/b/b.cpp:1: #include "pages/a/a.h" breaks the layers: pages/b may include only low/ pages/b/' \
        'src/low/relative.cpp:1: #include "../high/top.h" breaks the layers: src/low may include only low/')
    if ((status != 1)) || [[ $out != "$expected" ]]; then
        echo "self-test failed: the checker did not report exactly the wrong-way includes" >&2
        echo "--- expected (status 1)" >&2
        echo "$expected" >&2
        echo "--- got (status $status)" >&2
        echo "$out" >&2
        return 1
    fi
    echo "self-test: wrong-way includes are reported"
}

main() {
    local here
    here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
    if [[ ${1:-} == --self-test ]]; then
        shift
        selfTest || exit 1
    fi
    local root=${1:?usage: check-layering.sh [--self-test] ROOT [TABLE]}
    local table=${2:-$here/layers.txt}
    if check "$root" "$table"; then
        echo "layering: every include runs down the layers of $table"
    else
        exit 1
    fi
}

main "$@"
