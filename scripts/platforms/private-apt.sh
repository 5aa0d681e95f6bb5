# An apt state of its own, sourced by the scripts that fetch Debian packages
# or sources for another platform: the same archives as this machine's
# /etc/apt, but its own sources list, package lists and cache, so that no
# foreign architecture or deb-src entry is ever added to the machine's apt
# configuration and nothing is installed.
#
#   private_apt DIR KIND [ARCH]
#       writes DIR/sources.list with a KIND line (deb or deb-src) for every
#       enabled deb source of /etc/apt (deb822 or one-line), restricted to
#       ARCH when given; makes DIR's lists and cache; sets the array APT_OPTS
#       that points apt-get at all of it (and at ARCH alone).
private_apt() {
    local dir=$1 kind=$2 arch=${3:-} f
    mkdir -p "$dir/lists/partial" "$dir/cache/archives/partial"
    {
        for f in /etc/apt/sources.list.d/*.sources; do
            [ -f "$f" ] || continue
            awk -v kind="$kind" -v arch="$arch" '
                function flush(    opt, nu, ns, i, j, u, s) {
                    if (types ~ /(^| )deb( |$)/ && enabled != "no" && uris != "" && suites != "") {
                        opt = arch != "" ? "arch=" arch : ""
                        if (signed != "") opt = opt (opt != "" ? " " : "") "signed-by=" signed
                        nu = split(uris, u, " "); ns = split(suites, s, " ")
                        for (i = 1; i <= nu; i++) for (j = 1; j <= ns; j++)
                            print kind (opt != "" ? " [" opt "]" : "") " " u[i] " " s[j] " " comps
                    }
                    types = uris = suites = comps = signed = enabled = ""
                }
                /^[ \t]*#/ { next }
                /^[ \t]*$/ { flush(); next }
                {
                    field = tolower($1); sub(/:$/, "", field)
                    value = $0; sub(/^[^:]*:[ \t]*/, "", value)
                    if (field == "types") types = value
                    else if (field == "uris") uris = value
                    else if (field == "suites") suites = value
                    else if (field == "components") comps = value
                    else if (field == "signed-by") signed = value
                    else if (field == "enabled") enabled = tolower(value)
                }
                END { flush() }' "$f"
        done
        for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
            [ -f "$f" ] || continue
            awk -v kind="$kind" -v arch="$arch" '
                $1 == "deb" {
                    rest = $0; sub(/^[ \t]*deb[ \t]+/, "", rest); opt = ""
                    if (rest ~ /^\[/) {
                        opt = substr(rest, 2, index(rest, "]") - 2)
                        rest = substr(rest, index(rest, "]") + 1); sub(/^[ \t]+/, "", rest)
                    }
                    if (arch != "") opt = "arch=" arch (opt != "" ? " " opt : "")
                    print kind (opt != "" ? " [" opt "]" : "") " " rest
                }' "$f"
        done
    } >"$dir/sources.list"
    [ -s "$dir/sources.list" ] || { echo "private-apt: no deb source found in /etc/apt" >&2; return 1; }
    APT_OPTS=(-o Dir::Etc::SourceList="$dir/sources.list" -o Dir::Etc::SourceParts=/nonexistent
              -o Dir::State::Lists="$dir/lists" -o Dir::Cache="$dir/cache"
              -o Debug::NoLocking=1 -o APT::Sandbox::User=root -q)
    if [ -n "$arch" ]; then
        APT_OPTS+=(-o APT::Architecture="$arch" -o APT::Architectures::="$arch")
    fi
}
