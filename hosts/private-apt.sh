# An apt state of its own, sourced by the scripts that fetch Debian packages
# or sources for another platform: the same archives as this machine's
# /etc/apt, but its own sources list, package lists and cache, so that no
# foreign architecture, deb-src entry or other suite is ever added to the
# machine's apt configuration and nothing is installed.
#
#   private_apt DIR KIND [ARCH [SUITE]]
#       writes DIR/sources.list with a KIND line (deb or deb-src) for every
#       enabled deb source of /etc/apt (deb822 or one-line), restricted to
#       ARCH when given (empty: every architecture); makes DIR's lists and
#       cache; sets the array APT_OPTS that points apt-get at all of it (and
#       at ARCH alone).
#       SUITE (trixie, sid, ...): only the archives that serve this system's
#       own release (VERSION_CODENAME of os-release), asked for SUITE instead;
#       their Release files are taken even past their Valid-Until date (sid's
#       often is on a mirror that is not refreshed).
#
# The same archive and suite named in two places (a debootstrap root's
# one-line sources.list and a deb822 file with Signed-By, say) becomes one
# line with the components of both and the options of both: two lines that
# differ in signed-by make apt-get refuse the whole list, while apt itself
# only warns about such a configuration.
#
# PRIVATE_APT_ROOT (default /) is the system whose etc/apt and
# etc/os-release are read.
private_apt() {
    local dir=$1 kind=$2 arch=${3:-} suite=${4:-} sys=${PRIVATE_APT_ROOT:-/} codename="" f
    sys=${sys%/}
    mkdir -p "$dir/lists/partial" "$dir/cache/archives/partial"
    if [ -n "$suite" ]; then
        codename=$(. "$sys/etc/os-release" 2>/dev/null && echo "${VERSION_CODENAME:-}")
        [ -n "$codename" ] || { echo "private-apt: no VERSION_CODENAME in $sys/etc/os-release" >&2; return 1; }
    fi
    # Every entry as one tab-separated record: options (key=value, space
    # separated), URI, suite, components; then merged and written as lines.
    {
        for f in "$sys"/etc/apt/sources.list.d/*.sources; do
            [ -f "$f" ] || continue
            awk '
                function flush(    nu, ns, i, j, u, s) {
                    if (types ~ /(^| )deb( |$)/ && enabled != "no" && uris != "" && suites != "") {
                        nu = split(uris, u, " "); ns = split(suites, s, " ")
                        for (i = 1; i <= nu; i++) for (j = 1; j <= ns; j++)
                            print opts "\t" u[i] "\t" s[j] "\t" comps
                    }
                    types = uris = suites = comps = opts = enabled = ""
                }
                /^[ \t]*#/ { next }
                /^[ \t]*$/ { flush(); next }
                {
                    field = tolower($1); sub(/:$/, "", field)
                    value = $0; sub(/^[^:]*:[ \t]*/, "", value); sub(/[ \t]+$/, "", value)
                    if (field == "types") types = value
                    else if (field == "uris") uris = value
                    else if (field == "suites") suites = value
                    else if (field == "components") comps = value
                    else if (field == "enabled") enabled = tolower(value)
                    else if (field == "signed-by" || field == "architectures" || field == "trusted") {
                        if (field == "architectures") { field = "arch"; gsub(/ +/, ",", value) }
                        opts = opts (opts != "" ? " " : "") field "=" value
                    }
                }
                END { flush() }' "$f"
        done
        for f in "$sys/etc/apt/sources.list" "$sys"/etc/apt/sources.list.d/*.list; do
            [ -f "$f" ] || continue
            awk '
                $1 == "deb" {
                    rest = $0; sub(/^[ \t]*deb[ \t]+/, "", rest); opt = ""
                    if (rest ~ /^\[/) {
                        opt = substr(rest, 2, index(rest, "]") - 2)
                        rest = substr(rest, index(rest, "]") + 1)
                    }
                    gsub(/^[ \t]+|[ \t]+$/, "", opt); gsub(/[ \t]+/, " ", opt)
                    n = split(rest, w, /[ \t]+/); k = 0
                    for (i = 1; i <= n; i++) if (w[i] != "") v[++k] = w[i]
                    if (k < 2) next
                    comps = ""
                    for (i = 3; i <= k; i++) comps = comps (comps != "" ? " " : "") v[i]
                    print opt "\t" v[1] "\t" v[2] "\t" comps
                }' "$f"
        done
    } | awk -F '\t' -v kind="$kind" -v arch="$arch" -v codename="$codename" -v suite="$suite" '
        {
            uri = $2; sub(/\/+$/, "", uri); s = $3
            if (suite != "") {
                if (s != codename) next
                s = suite
            }
            key = uri " " s
            if (!(key in seen)) { seen[key] = 1; order[++n] = key; u[key] = uri; su[key] = s }
            no = split($1, o, " ")
            for (i = 1; i <= no; i++) {
                name = o[i]; sub(/=.*/, "", name); value = o[i]; sub(/^[^=]*=/, "", value)
                if (!((key, name) in opt)) { opt[key, name] = value; names[key] = names[key] " " name }
            }
            nc = split($4, c, " ")
            for (i = 1; i <= nc; i++)
                if (!((key, c[i]) in hascomp)) { hascomp[key, c[i]] = 1; comps[key] = comps[key] " " c[i] }
        }
        END {
            for (i = 1; i <= n; i++) {
                key = order[i]
                if (arch != "") { if (!((key, "arch") in opt)) names[key] = " arch" names[key]; opt[key, "arch"] = arch }
                if (suite != "" && !((key, "check-valid-until") in opt)) {
                    names[key] = names[key] " check-valid-until"; opt[key, "check-valid-until"] = "no"
                }
                line = ""
                nn = split(names[key], nm, " ")
                for (j = 1; j <= nn; j++) line = line (line != "" ? " " : "") nm[j] "=" opt[key, nm[j]]
                print kind (line != "" ? " [" line "]" : "") " " u[key] " " su[key] comps[key]
            }
        }' >"$dir/sources.list"
    [ -s "$dir/sources.list" ] ||
        { echo "private-apt: no deb source${suite:+ of $codename} found in $sys/etc/apt" >&2; return 1; }
    # An empty list of installed packages: otherwise a package this machine
    # has installed in a newer version than SUITE's (bullseye's against
    # bookworm's) stays apt's choice, and apt then finds no source for it.
    [ -f "$dir/status" ] || : >"$dir/status"
    APT_OPTS=(-o Dir::Etc::SourceList="$dir/sources.list" -o Dir::Etc::SourceParts=/nonexistent
              -o Dir::State::Lists="$dir/lists" -o Dir::State::status="$dir/status" -o Dir::Cache="$dir/cache"
              -o Debug::NoLocking=1 -o APT::Sandbox::User=root -q)
    if [ -n "$arch" ]; then
        APT_OPTS+=(-o APT::Architecture="$arch" -o APT::Architectures::="$arch")
    fi
}
