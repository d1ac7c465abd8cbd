# Shared by ./run and ./test: installs the Debian packages in
# tools/packages.txt that are missing, then configures a build folder.
# Sourced, not run.

wreck_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

wreck_ensure_packages() {
    local missing=() package
    while read -r package; do
        [[ -z "$package" || "$package" == \#* ]] && continue
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$package")
        fi
    done < "$wreck_root/tools/packages.txt"
    ((${#missing[@]} == 0)) && return 0
    if [[ $(id -u) -ne 0 ]]; then
        echo "wreck: these Debian packages are missing: ${missing[*]}" >&2
        echo "wreck: install them as root (sudo apt-get install ${missing[*]}) and run again." >&2
        exit 1
    fi
    # One line says what; apt's own output only when it fails.
    echo "wreck: installing ${missing[*]}" >&2
    local log
    log=$(mktemp "${TMPDIR:-/tmp}/wreck-apt-XXXXXX")
    if ! { DEBIAN_FRONTEND=noninteractive apt-get update -q &&
        DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
            "${missing[@]}"; } > "$log" 2>&1; then
        cat "$log" >&2
        rm -f "$log"
        echo "wreck: installing the packages failed" >&2
        exit 1
    fi
    rm -f "$log"
}

# wreck_configure DIR [cmake options...]: configures once, then only when the
# options change; the build itself is incremental.
wreck_configure() {
    local dir=$1
    shift
    local stamp="$dir/.wreck-options"
    local wanted="$*"
    if [[ ! -f "$dir/build.ninja" || ! -f "$stamp" || "$(cat "$stamp")" != "$wanted" ]]; then
        cmake -S "$wreck_root" -B "$dir" -G Ninja "$@" >&2
        echo "$wanted" > "$stamp"
    fi
}

# wreck_built_program [PATH]: the wreck program a script is to run, as an
# absolute path: PATH, else $WRECK, else that of ./run's build (build/release),
# else that of ./test's (build/test). Fails, saying nothing, when there is none.
wreck_built_program() {
    local wreck=${1:-${WRECK:-}} candidate
    if [[ -z "$wreck" ]]; then
        for candidate in "$wreck_root/build/release/app/wreck" "$wreck_root/build/test/app/wreck"; do
            [[ -x "$candidate" ]] && wreck=$candidate && break
        done
    fi
    [[ -n "$wreck" && -x "$wreck" ]] || return 1
    echo "$(cd "$(dirname "$wreck")" && pwd)/$(basename "$wreck")"
}
