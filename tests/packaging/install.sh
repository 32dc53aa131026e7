#!/usr/bin/env bash
# `cmake --install` into a temp prefix puts the programs, the desktop entry, the icons, the
# metainfo, the manual pages, the completion and the example in place, and nothing of the
# tests; the validators accept what it installed.
#   install.sh BUILD_DIR
set -euo pipefail
build="$1"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

expect=(
  bin/halvorn bin/halvornctl
  share/applications/org.halvorn.Halvorn.desktop
  share/metainfo/org.halvorn.Halvorn.metainfo.xml
  share/man/man1/halvorn.1 share/man/man8/halvornctl.8
  share/bash-completion/completions/halvornctl
  share/doc/halvorn/examples/client.toml
  share/doc/halvorn/copyright
  lib/systemd/system/halvorn-run@.service lib/systemd/system/halvorn-run@.timer
  share/doc/halvorn/examples/ansible/halvorn.yml
)
for size in 16 22 24 32 48 64 128 256; do expect+=("share/icons/hicolor/${size}x${size}/apps/halvorn.png"); done
for file in "${expect[@]}"; do
  [ -e "$prefix/$file" ] || { echo "not installed: $file"; exit 1; }
done
for unwanted in halvorn-operator halvorn-bench tst_core make-icons; do
  if find "$prefix" -name "$unwanted" | grep -q .; then echo "installed, but must not be: $unwanted"; exit 1; fi
done

desktop-file-validate "$prefix/share/applications/org.halvorn.Halvorn.desktop"
appstreamcli validate --no-net --explain "$prefix/share/metainfo/org.halvorn.Halvorn.metainfo.xml"
for page in share/man/man1/halvorn.1 share/man/man8/halvornctl.8; do
  warnings="$(groff -man -ww -z -Tutf8 "$prefix/$page" 2>&1)"
  [ -z "$warnings" ] || { echo "$page: $warnings"; exit 1; }
done
bash -n "$prefix/share/bash-completion/completions/halvornctl"
# The completion offers the commands, and run's options after run.
words="$(bash -c "source '$prefix/share/bash-completion/completions/halvornctl'; COMP_WORDS=(halvornctl ''); COMP_CWORD=1; _halvornctl; echo \${COMPREPLY[*]}")"
[[ "$words" == *plan* && "$words" == *undo* ]] || { echo "completion offers: $words"; exit 1; }
words="$(bash -c "source '$prefix/share/bash-completion/completions/halvornctl'; COMP_WORDS=(halvornctl run --); COMP_CWORD=2; _halvornctl; echo \${COMPREPLY[*]}")"
[[ "$words" == *--journal* && "$words" == *--yes* ]] || { echo "completion after run offers: $words"; exit 1; }

# The version is the project's, everywhere.
version="$(sed -n 's/^project(Halvorn VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../../CMakeLists.txt")"
[ "$("$prefix/bin/halvornctl" --version)" = "halvornctl $version" ]
[ "$(env -u DISPLAY -u WAYLAND_DISPLAY "$prefix/bin/halvorn" --version)" = "halvorn $version" ]
grep -q "release version=\"$version\"" "$prefix/share/metainfo/org.halvorn.Halvorn.metainfo.xml"
echo "installed and valid: ${#expect[@]} files"
