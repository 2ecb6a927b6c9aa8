#!/usr/bin/env bash
# The command that scripts/install-deps.sh gives to whoever administers the computer, when it
# cannot install the packages itself: printed once, it installs them run as root and run with
# sudo before it alike (the lists are updated and the packages installed, both as root), and
# the README quotes it as printed for a fresh machine.   install_deps_command_test.sh SOURCE
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# A machine without the packages, an account that is not root, and no sudo: only these tools.
mkdir "$work/bin"
for tool in grep sed head awk cat; do ln -s "$(command -v "$tool")" "$work/bin/$tool"; done
printf '#!/bin/sh\nexit 1\n' >"$work/bin/dpkg-query"
printf '#!/bin/sh\necho 1000\n' >"$work/bin/id"
chmod +x "$work/bin/dpkg-query" "$work/bin/id"
status=0
env -i PATH="$work/bin" "$BASH" "$source_dir/scripts/install-deps.sh" >"$work/out" 2>&1 || status=$?
[ "$status" -eq 1 ] || fail "install-deps.sh ended with $status, not 1: $(cat "$work/out")"
grep -q "This account is not root and there is no sudo." "$work/out" || fail "no reason: $(cat "$work/out")"
command=$(sed -n 's/^    //p' "$work/out")
[ "$(printf '%s\n' "$command" | wc -l)" -eq 1 ] && [ -n "$command" ] || fail "not one command: $command"
case $command in
    "sh -c 'apt-get update && apt-get install -y --no-install-recommends cmake g++ make "*"'") ;;
    *) fail "the command printed: $command" ;;
esac

# The command as the administrator runs it: apt-get that refuses to run but as root, and a
# sudo that makes its command root.
mkdir "$work/admin"
ln -s "$(command -v sh)" "$work/admin/sh"
cat >"$work/admin/apt-get" <<'STUB'
#!/bin/sh
if [ "${AS_ROOT:-}" != 1 ]; then
    echo "E: Could not open lock file /var/lib/dpkg/lock-frontend - open (13: Permission denied)" >&2
    exit 100
fi
echo "$*" >>"$APT_LOG"
STUB
printf '#!/bin/sh\nAS_ROOT=1 exec "$@"\n' >"$work/admin/sudo"
chmod +x "$work/admin/apt-get" "$work/admin/sudo"
for how in sudo root; do
    log="$work/apt-$how.log"
    if [ $how = sudo ]; then
        env -i PATH="$work/admin" APT_LOG="$log" "$BASH" -c "sudo $command" || fail "with sudo: $?"
    else
        env -i PATH="$work/admin" APT_LOG="$log" AS_ROOT=1 "$BASH" -c "$command" || fail "as root: $?"
    fi
    [ "$(head -1 "$log")" = update ] || fail "$how: the lists were not updated: $(cat "$log")"
    grep -q '^install -y --no-install-recommends cmake ' "$log" || fail "$how: nothing installed"
done

# The README gives the same command for a fresh machine, with git before the rest.
readme_command=$(printf '%s\n' "$command" | sed "s/--no-install-recommends /--no-install-recommends git /")
grep -qF -- "$readme_command" "$source_dir/README.md" || fail "the README does not quote: $readme_command"
grep -qF -- "$command" "$source_dir/README.md" || fail "the README does not quote: $command"
echo "PASS"
