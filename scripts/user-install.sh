#!/usr/bin/env bash
# Installs the programs for one user, or removes them again, with a list of its own of what
# was installed, so that building the package or running the tests (which install elsewhere
# and rewrite the build folder's install_manifest.txt) does not lose track of it.
#   user-install.sh install BUILD_DIR PREFIX
#   user-install.sh uninstall PREFIX
set -euo pipefail
action=$1
if [ "$action" = install ]; then
    build=$2
    prefix=$3
    list="$prefix/share/klas318/installed-files.txt"
    cmake --install "$build" --prefix "$prefix"
    mkdir -p "$(dirname "$list")"
    cp "$build/install_manifest.txt" "$list"
    echo "Installed in $prefix; 'make uninstall-user' removes it again."
elif [ "$action" = uninstall ]; then
    prefix=$2
    list="$prefix/share/klas318/installed-files.txt"
    if [ ! -f "$list" ]; then
        echo "Nothing of klas318 is installed in $prefix."
        exit 0
    fi
    while IFS= read -r file || [ -n "$file" ]; do  # the list has no final line end
        rm -f -- "$file"
    done < "$list"
    rm -f -- "$list"
    # The folders that were ours alone; the records in ~/klas318 are never touched.
    rmdir --ignore-fail-on-non-empty "$prefix/share/klas318" "$prefix/share/doc/klas318" \
        2>/dev/null || true
    echo "Removed from $prefix."
else
    echo "usage: user-install.sh install BUILD_DIR PREFIX | uninstall PREFIX" >&2
    exit 64
fi
