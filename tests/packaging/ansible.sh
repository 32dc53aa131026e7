#!/usr/bin/env bash
# Runs the playbook with Debian's ansible-core against two hosts on this machine (local
# connection), each with its own volumes and configuration: the first run changes both,
# the second reports nothing changed.
#   ansible.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build="$(cd "$1" && pwd)"
source="$(cd "$2" && pwd)"
command -v ansible-playbook >/dev/null || { echo "ansible-playbook is not installed: skipped"; exit 77; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
owner=uid
[ "$(id -u)" -eq 0 ] || owner=xattr
for host in one two; do "$source/demo/layout" "$work/$host" "$owner" >/dev/null; done
cat > "$work/inventory.ini" <<INVENTORY
[fileservers]
one ansible_connection=local halvorn_config=$work/one/client.toml halvorn_state=$work/one/state halvorn_selection='["--context", "Vertrieb.Nordwind", "--tree", "NORDWIND"]'
two ansible_connection=local halvorn_config=$work/two/client.toml halvorn_state=$work/two/state halvorn_selection='["--context", "Technik.Nordwind", "--tree", "NORDWIND", "--subtree"]'

[fileservers:vars]
halvorn_ctl=$build/ctl/halvornctl
halvorn_fetch_to=$work/reports
ansible_python_interpreter=/usr/bin/python3
INVENTORY
export ANSIBLE_LOCAL_TEMP="$work/ansible-local" ANSIBLE_REMOTE_TEMP="$work/ansible-remote"
export ANSIBLE_NOCOLOR=1 ANSIBLE_FORCE_COLOR=0 ANSIBLE_HOST_KEY_CHECKING=False HALVORN_LOCK_DIR="$work"
recap() {
  ansible-playbook -i "$work/inventory.ini" "$source/contrib/ansible/halvorn.yml" > "$work/out.txt" 2>&1 || true
  sed -n '/PLAY RECAP/,$p' "$work/out.txt"
}
first="$(recap)"
echo "$first"
for host in one two; do
  grep -Eq "^$host +: ok=[0-9]+ +changed=1 .*failed=0" <<<"$first" || { cat "$work/out.txt"; echo "first run: $host not changed"; exit 1; }
  [ -s "$work/reports/$host.jsonl" ] || { echo "no report fetched for $host"; exit 1; }
done
second="$(recap)"
echo "$second"
for host in one two; do
  grep -Eq "^$host +: ok=[0-9]+ +changed=0 .*failed=0" <<<"$second" || { cat "$work/out.txt"; echo "second run: $host changed again"; exit 1; }
done
echo "the playbook changed both hosts once, then nothing"
