#!/usr/bin/env bash
# The C++ sources as .clang-format lays them out.
#
#   tools/format.sh           reformat every tracked source file in place
#   tools/format.sh --check   list the files that differ; status 1 if any
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
# The include checker's fixtures are laid out by hand: line numbers matter.
mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.c' ':!:tests/fixtures/layers/**')
if [[ "${1:-}" == "--check" ]]; then
    if ! clang-format --dry-run --Werror "${files[@]}" 2>/dev/null; then
        clang-format --dry-run "${files[@]}" 2>&1 | grep -oE '^[^:]+\.(cpp|h|c)' | sort -u |
            sed 's/^/format: differs from .clang-format: /' >&2
        echo "format: run tools/format.sh to lay them out" >&2
        exit 1
    fi
    echo "format: ${#files[@]} files as .clang-format lays them out"
else
    clang-format -i "${files[@]}"
fi
