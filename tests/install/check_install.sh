#!/usr/bin/env bash
# Installs the suite into a temporary prefix and as a Debian package into a temporary root,
# checks what lands where, and starts each program from the package (offscreen).
# Usage: check_install.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

echo "== cmake --install"
cmake --install "$build" --prefix "$work/prefix" >/dev/null
for f in bin/Quorvel1 bin/Quorvel2 bin/Brisquel \
         share/applications/quorvel1.desktop share/applications/quorvel2.desktop \
         share/applications/brisquel.desktop \
         share/icons/hicolor/scalable/apps/quorvel1.svg \
         share/icons/hicolor/scalable/apps/quorvel2.svg \
         share/icons/hicolor/scalable/apps/brisquel.svg \
         share/man/man1/Quorvel1.1.gz share/man/man1/Quorvel2.1.gz share/man/man1/Brisquel.1.gz \
         share/doc/klas318/copyright; do
    [ -e "$work/prefix/$f" ] || fail "not installed: $f"
done
for d in "$work"/prefix/share/applications/*.desktop; do
    out=$(desktop-file-validate "$d" 2>&1) || fail "desktop-file-validate $d: $out"
    [ -z "$out" ] || fail "desktop-file-validate $d: $out"
    grep -q '^Categories=Education;$' "$d" || fail "$d is not in Education"
done
for m in "$work"/prefix/share/man/man1/*.1.gz; do
    out=$(zcat "$m" | LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z 2>&1) || fail "groff $m"
    [ -z "$out" ] || fail "groff warns on $m: $out"
done

echo "== per-user install, removed after the build folder's list was rewritten"
# A folder of the user's own there before, which the uninstall must leave.
mkdir -p "$work/user/share/applications"
bash "$(dirname "$0")/../../scripts/user-install.sh" install "$build" "$work/user" >/dev/null
[ -x "$work/user/bin/Quorvel1" ] || fail "per-user install: no Quorvel1"
# The menu entries start the programs by their whole path, before the next login too.
for app in Quorvel1 Quorvel2 Brisquel; do
    grep -qx "Exec=$work/user/bin/$app" "$work"/user/share/applications/*.desktop ||
        fail "per-user install: no entry starts $work/user/bin/$app"
done
cmake --install "$build" --prefix "$work/elsewhere" >/dev/null  # as the package and tests do
bash "$(dirname "$0")/../../scripts/user-install.sh" uninstall "$work/user" >/dev/null
left=$(find "$work/user" -mindepth 1 | sort)
[ "$left" = "$work/user/share"$'\n'"$work/user/share/applications" ] ||
    fail "per-user uninstall left more than the folders there before: $left"

echo "== Debian package"
(cd "$work" && cpack --config "$build/CPackConfig.cmake" -B "$work/pkg" >/dev/null)
deb=$(ls "$work"/pkg/klas318_*.deb)
dpkg-deb -f "$deb" Depends | tee "$work/depends"
grep -q 'libqt6widgets6' "$work/depends" || fail "the package does not depend on Qt 6 Widgets"
dpkg -x "$deb" "$work/root"

home="$work/home"
mkdir -p "$home/klas318"
printf '"512  Smith  Ann  85  "\r\n' > "$home/klas318/k318_info.dat"
printf '512,80,75,90\r\n' > "$home/klas318/k318_assg_info.dat"
for app in Quorvel1 Quorvel2 Brisquel; do
    exe="$work/root/usr/bin/$app"
    [ -x "$exe" ] || { fail "$app is not in the package"; continue; }
    if ldd "$exe" | grep -q 'not found'; then fail "$app misses libraries: $(ldd "$exe" | grep 'not found')"; fi
    HOME="$home" QT_QPA_PLATFORM=offscreen "$exe" >"$work/$app.log" 2>&1 &
    pid=$!
    sleep 2
    if kill -0 "$pid" 2>/dev/null; then
        kill "$pid"; wait "$pid" 2>/dev/null || true
        echo "$app started from the package"
    else
        wait "$pid" || true
        fail "$app did not stay up: $(cat "$work/$app.log")"
    fi
done
cmp -s <(printf '"512  Smith  Ann  85  "\r\n') "$home/klas318/k318_info.dat" || fail "the register changed"

echo "== hardening"
# Newer hardening-check (Debian 13) also looks for arm64's branch protection, which no x86
# program has; there its control-flow integrity is what -fcf-protection gives, checked above it.
hardening=(hardening-check)
if [ "$(dpkg --print-architecture)" != arm64 ] &&
    [[ $(hardening-check --help 2>&1) == *--nobranchprotection* ]]; then
    hardening+=(--nobranchprotection)
fi
for app in Quorvel1 Quorvel2 Brisquel; do
    "${hardening[@]}" "$work/root/usr/bin/$app" || fail "$app is not built hardened"
done

echo "== lintian"
lintian --pedantic --display-info --tag-display-limit 0 "$deb" > "$work/lintian.txt" 2>&1 || true
cat "$work/lintian.txt"
if grep -q '^E:' "$work/lintian.txt"; then fail "lintian reports errors"; fi
if grep -q '^[WP]:' "$work/lintian.txt"; then fail "lintian reports warnings"; fi
# Every hardening tag but one: lintian takes a program that calls read() and readlink() only
# where the compiler proved the buffer large enough (so glibc calls them unchecked) for one
# built without fortify; hardening-check above sees the fortified copies and passes.
if grep 'hardening-' "$work/lintian.txt" | grep -v 'hardening-no-fortify-functions'; then
    fail "lintian reports a hardening tag"
fi
for entry in quorvel1:Quorvel1 quorvel2:Quorvel2 brisquel:Brisquel; do
    grep -qx "StartupWMClass=${entry#*:}" "$work/root/usr/share/applications/${entry%%:*}.desktop" ||
        fail "${entry%%:*}.desktop does not name the window class ${entry#*:}"
done

if [ "$failures" -eq 0 ]; then echo "install checks passed"; else echo "$failures install checks failed"; fi
[ "$failures" -eq 0 ]
