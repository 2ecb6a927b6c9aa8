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
    folders="$prefix/share/klas318/made-folders.txt"
    # The folders there already, so that an uninstall removes only those it made.
    existing=$(find "$prefix" -type d 2>/dev/null | sort || true)
    cmake --install "$build" --prefix "$prefix"
    mkdir -p "$(dirname "$list")"
    cp "$build/install_manifest.txt" "$list"
    # Kept from an earlier install over this one, and added to.
    {
        [ -f "$folders" ] && cat "$folders"
        while IFS= read -r file || [ -n "$file" ]; do
            dir=$(dirname "$file")
            while [ "$dir" != "$prefix" ] && [ "${#dir}" -gt "${#prefix}" ]; do
                grep -qxF -- "$dir" <<<"$existing" || echo "$dir"
                dir=$(dirname "$dir")
            done
        done < "$list"
    } | sort -u > "$folders.new"
    mv "$folders.new" "$folders"
    # Started from the menu before the next login too, when PREFIX/bin is not yet on PATH.
    while IFS= read -r file || [ -n "$file" ]; do
        case $file in
        *.desktop) sed -i "s|^Exec=\([A-Za-z0-9]*\)$|Exec=$prefix/bin/\1|" "$file" ;;
        esac
    done < "$list"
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
    # The folders that the install made, deepest first, where they are empty now; the records
    # in ~/klas318 are never touched.
    folders="$prefix/share/klas318/made-folders.txt"
    made=$( [ -f "$folders" ] && cat "$folders" || true)
    rm -f -- "$folders"
    while IFS= read -r dir; do
        [ -n "$dir" ] && rmdir -- "$dir" 2>/dev/null || true
    done < <(printf '%s\n' "$made" "$prefix/share/klas318" | awk '{ print length, $0 }' |
             sort -rn | cut -d' ' -f2-)
    echo "Removed from $prefix."
else
    echo "usage: user-install.sh install BUILD_DIR PREFIX | uninstall PREFIX" >&2
    exit 64
fi
