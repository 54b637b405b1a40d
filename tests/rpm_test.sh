#!/usr/bin/env bash
# The RPMs as a release ships them and as RHEL-family users install them: signed (here with a key
# made for this run alone, as a release signs with the project's key), checked by rpmlint with the
# family's settings, installed together into a scratch root with their signatures verified, used
# there (the round trip, and programs of someone else's built with CMake and pkg-config), then
# removed, leaving nothing behind. The system's own rpm database is not touched.
#   rpm_test.sh SOURCE_DIR PACKAGE.rpm...
set -euo pipefail
source=$1
shift
work=$(mktemp -d)
trap 'gpgconf --kill gpg-agent >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
export GNUPGHOME=$work/gnupg
mkdir -m 700 "$GNUPGHOME"
root=$work/root
db=/var/lib/rpm

key="pkttools check <check@maintainers.invalid>"
gpg --batch --quiet --passphrase '' --quick-gen-key "$key" rsa3072 sign never 2>/dev/null
gpg --batch --armor --export "$key" >"$work/key.asc"
mkdir "$work/rpms"
cp "$@" "$work/rpms/"
rpms=("$work"/rpms/*.rpm)
rpmsign --addsign --define "_gpg_name $key" --define "__gpg $(command -v gpg)" "${rpms[@]}" >"$work/sign.log" 2>&1 ||
    { cat "$work/sign.log"; exit 1; }


mkdir -p "$root"
rpm --root "$root" --dbpath "$db" --initdb
rpm --root "$root" --dbpath "$db" --import "$work/key.asc"
# rpmlint and rpm -K look up the key in the database of ~/.rpmmacros: the scratch root's.
export HOME=$work
echo "%_dbpath $root$db" >"$HOME/.rpmmacros"
rpmlint -c "$source/cmake/rpm/rpmlint.toml" "${rpms[@]}" >"$work/lint.log" 2>&1 || true
grep -E '^[^ ]+: [EW]: ' "$work/lint.log" | sed 's/^/  /' || true
if grep -qE '^[^ ]+: E: ' "$work/lint.log" || ! grep -q ' 0 errors' "$work/lint.log"; then
    tail -n 3 "$work/lint.log"
    echo "rpmlint found errors"
    exit 1
fi
echo "  rpmlint: no error"
for r in "${rpms[@]}"; do
    rpm --root "$root" --dbpath "$db" -K "$r" | grep -q 'signatures OK' || { echo "$r: signature not verified"; exit 1; }
done
mapfile -t files < <(rpm -qpl "${rpms[@]}")
# Debian's rpm warns on each install and removal that dpkg owns this system: that is known here.
rpm --root "$root" --dbpath "$db" --nodeps -i "${rpms[@]}" 2> >(grep -v '^rpm: ' >&2)
SYSROOT=$root bash "$source/tests/installed_test.sh" "$root/usr" rpm "$source" | sed 's/^/  /'

mapfile -t names < <(rpm -qp --qf '%{NAME}\n' "${rpms[@]}")
rpm --root "$root" --dbpath "$db" -e "${names[@]}" 2> >(grep -v '^rpm: ' >&2)
for f in "${files[@]}"; do
    [ ! -e "$root$f" ] || { echo "left behind: $f"; exit 1; }
done
left=$(cd "$root" && find . ! -type d ! -path ".$db/*")
[ -z "$left" ] || { echo "left behind:" $left; exit 1; }
echo "  ${names[*]}: signed, installed into a scratch root, used and removed cleanly"
