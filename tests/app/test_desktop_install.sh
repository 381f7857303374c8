#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks the installed program as a user
# would meet it: the files the install rules promise and nothing else, a help file whose
# pictures and links resolve, the help found from the installed layout, and a start of the
# installed program that keeps its data in the user's data folder.
#   test_desktop_install.sh <build folder> <manifest> <help probe>
set -euo pipefail
build=$1 manifest=$2 probe=$3
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
prefix="$work/prefix"
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

# The file list, exactly.
diff -u "$manifest" <(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort) \
    || fail "the installed files differ from $manifest"

# Every picture and every link inside the help file resolves.
help="$prefix/share/corvane/help"
for id in Edittinggamedetails Allies; do
    grep -q "id=\"$id\"" "$help/corvane.html" || fail "help has no anchor $id"
done
for src in $(grep -o 'src="[^"]*"' "$help/corvane.html" | sed 's/^src="//; s/"$//'); do
    [ -f "$help/$src" ] || fail "help picture $src is missing"
done
for anchor in $(grep -o 'href="#[^"]*"' "$help/corvane.html" | sed 's/^href="#//; s/"$//'); do
    grep -q "id=\"$anchor\"" "$help/corvane.html" || fail "help link #$anchor leads nowhere"
done

# Every topic page leads on to an anchor of the help file.
for page in "$help"/topics/*.html; do
    target="$(sed -n 's/.*http-equiv="refresh" content="0; url=\.\.\/corvane\.html#\([^"]*\)".*/\1/p' "$page")"
    [ -n "$target" ] && grep -q "id=\"$target\"" "$help/corvane.html" \
        || fail "topic page $(basename "$page") leads nowhere"
done

# The help file as the installed program finds it, and the topic page it opens.
cp "$probe" "$prefix/bin/"
helpdir="$(cd "$help" && pwd -P)"
expected="file://$helpdir/corvane.html#Allies
file://$helpdir/topics/Allies.html"
got="$("$prefix/bin/$(basename "$probe")" Allies)"
[ "$got" = "$expected" ] || fail "help found at '$got', expected '$expected'"
rm "$prefix/bin/$(basename "$probe")"

# The installed program starts, and closing it (SIGTERM ends the session the normal way)
# writes the list file into the user's data folder, since the program's own folder is not
# the user's to write. root may write anywhere, so it runs as nobody then.
home="$work/home"
mkdir -p "$home"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
    chown nobody "$home"
    as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
else
    chmod a-w "$prefix/bin"
fi
env -i PATH=/usr/bin:/bin HOME="$home" QT_QPA_PLATFORM=offscreen LANG=C.UTF-8 \
    "${as_user[@]}" "$prefix/bin/corvane" &
pid=$!
# Ready once it has taken over SIGTERM (signal 15: bit 14 of the caught-signals mask).
for _ in $(seq 600); do
    caught="$(awk '/^SigCgt:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || true)"
    [ -n "$caught" ] && (( (16#$caught >> 14) & 1 )) && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
done
kill -TERM "$pid" 2>/dev/null || true
status=0
wait "$pid" || status=$?
chmod u+w "$prefix/bin"
[ "$status" -eq 0 ] || fail "the installed program ended with status $status"
[ -f "$home/.local/share/corvane/Corvane.adf" ] || fail "no list file in the user's data folder"
[ ! -e "$prefix/bin/Corvane.adf" ] || fail "the list file went beside the installed program"
echo "installed program: files, help and data folder as promised"
