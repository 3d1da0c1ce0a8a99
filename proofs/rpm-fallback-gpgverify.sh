#!/usr/bin/env bash
# rpm-fallback-gpgverify.sh --keyring=FILE --signature=FILE --data=FILE: redhat-rpm-config's
# gpgverify, which Debian lacks, for the RPM recipe's proof: whether a key of the armoured
# keyring FILE made the signature of the data, by gpgv in a GnuPG home of its own.
set -euo pipefail
keyring="" signature="" data=""
for argument in "$@"; do
    case $argument in
    --keyring=*) keyring=${argument#*=} ;;
    --signature=*) signature=${argument#*=} ;;
    --data=*) data=${argument#*=} ;;
    *) echo "gpgverify: unknown argument $argument" >&2; exit 2 ;;
    esac
done
{ [ -n "$keyring" ] && [ -n "$signature" ] && [ -n "$data" ]; } || { echo "gpgverify: --keyring, --signature and --data are needed" >&2; exit 2; }
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
gpg --homedir "$home" --batch --dearmor <"$keyring" >"$home/keyring.gpg"
gpgv --homedir "$home" --keyring "$home/keyring.gpg" "$signature" "$data"
