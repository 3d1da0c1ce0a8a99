# shellcheck shell=bash
# Sourced by the release's scripts, and by the proofs' library: what they share. Defines, and does
# nothing else.

# fail WHAT: says which check did not hold, and stops.
fail() {
    echo "FAILED: $*" >&2
    exit 1
}

# fact BUILD NAME: one of the facts that configuring wrote to BUILD/facts.txt (cmake/facts.cmake);
# stops where the build has none of that name.
fact() {
    local line
    line=$(grep -m 1 "^$2=" "$1/facts.txt") || fail "$1/facts.txt has no fact $2"
    printf '%s\n' "${line#*=}"
}
