#!/usr/bin/env bash
# Builds the Debian package, installs it on this machine, runs the installed halvornctl
# against the demo, checks the systemd units against the installed program, and removes
# the package again.
#   deb.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build="$(cd "$1" && pwd)"
source="$(cd "$2" && pwd)"
if [ "$(id -u)" -ne 0 ]; then echo "needs root to install a package: skipped"; exit 77; fi
if dpkg-query -W -f='${Status}' halvorn 2>/dev/null | grep -q "install ok installed"; then
  echo "a halvorn package is installed already; not touching it: skipped"; exit 77
fi
work="$(mktemp -d)"
trap 'apt-get remove -y -q halvorn >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
(cd "$build" && cpack -G DEB -B "$work/package" >/dev/null)
deb="$(ls "$work"/package/halvorn_*.deb)"
# The dependencies come from the libraries the programs link.
depends="$(dpkg-deb -f "$deb" Depends)"
for library in libqt6core6 libqt6widgets6 libldap-2.5-0 libtomlplusplus3; do
  [[ "$depends" == *"$library"* ]] || { echo "Depends lacks $library: $depends"; exit 1; }
done
DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$deb" >/dev/null
[ "$(/usr/bin/halvornctl --version)" = "halvornctl $(dpkg-deb -f "$deb" Version)" ]
"$source/demo/layout" "$work/demo" uid
/usr/bin/halvornctl check --config "$work/demo/client.toml"
man -w halvornctl >/dev/null
# The units, against the installed program and manual.
units="$work/units"
mkdir -p "$units"
cp /lib/systemd/system/halvorn-run@.service "$units/halvorn-run@demo.service"
cp /lib/systemd/system/halvorn-run@.timer "$units/halvorn-run@demo.timer"
mkdir -p /etc/halvorn
created_env=0
if [ ! -e /etc/halvorn/demo.env ]; then echo 'HALVORN_SELECTION=--context Nordwind --tree NORDWIND' > /etc/halvorn/demo.env; created_env=1; fi
status=0
systemd-analyze verify "$units/halvorn-run@demo.service" "$units/halvorn-run@demo.timer" || status=$?
[ "$created_env" = 1 ] && rm -f /etc/halvorn/demo.env && rmdir /etc/halvorn 2>/dev/null || true
[ "$status" = 0 ] || { echo "systemd-analyze verify failed"; exit 1; }
apt-get remove -y -q halvorn >/dev/null
[ ! -e /usr/bin/halvornctl ] || { echo "halvornctl still there after removal"; exit 1; }
echo "package built, installed, used and removed: $(basename "$deb")"
