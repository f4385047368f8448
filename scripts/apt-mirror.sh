# Sourced by the scripts that fetch from Debian: debian_mirror prints the Debian archive address of the machine's
# configured apt sources (one-line or deb822 form, comments skipped; not the security archive), found where apt
# itself looks (apt-config: Dir::Etc::sourcelist and Dir::Etc::sourceparts, so APT_CONFIG is honoured), and fails
# when there is none. There is no built-in address. apt_source_list and apt_source_parts name the places it reads
# (set when the file is sourced), for messages.
apt_source_files() {
    apt_source_list=/etc/apt/sources.list
    apt_source_parts=/etc/apt/sources.list.d
    if command -v apt-config >/dev/null 2>&1; then
        eval "$(apt-config shell apt_source_list Dir::Etc::sourcelist/f apt_source_parts Dir::Etc::sourceparts/d)"
    fi
    apt_source_parts="${apt_source_parts%/}"
}

apt_source_files

debian_mirror() {
    local f m
    for f in "$apt_source_list" "$apt_source_parts"/*.sources "$apt_source_parts"/*.list; do
        [ -f "$f" ] || continue
        m=$(grep -vE '^[[:space:]]*#' "$f" | grep -oE 'https?://[^ ]+/debian/?( |$)' | grep -v security | head -n1 |
            tr -d ' ' || true)
        if [ -n "$m" ]; then
            echo "${m%/}"
            return 0
        fi
    done
    return 1
}
