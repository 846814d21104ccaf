#!/usr/bin/env bash
# The README's commands, as written, on a clean clone: every fenced block of the README whose
# lines are all commands of the repository (scripts/... or build/...) runs in a fresh clone of
# this checkout's committed tree, line by line from its root with no standard input, and each
# line must end with exit code 0. The clone builds what the commands build (scripts/run builds
# quorvex alone, scripts/verify the checker alone), so a command that needs a program no
# earlier command built fails here as it would for a new user. A checkout that is no git
# repository is skipped (exit code 77).
# Usage: readme_test.sh SOURCE_DIR
set -uo pipefail

source_dir=$1
if ! git -C "$source_dir" rev-parse --git-dir >/dev/null 2>&1; then
  echo "$source_dir is no git checkout: nothing to clone"
  exit 77
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
clone="$tmp/clone"
git clone --quiet --no-hardlinks "$source_dir" "$clone" || exit 1
echo "clone of $(git -C "$clone" rev-parse --short HEAD) in $clone"

# The command blocks: fenced blocks all of whose non-empty lines start with scripts/ or build/.
mapfile -t commands < <(awk '
  /^```/ { if (inside) { if (ok && n > 0) for (i = 1; i <= n; i++) print lines[i]; inside = 0 }
           else { inside = 1; ok = 1; n = 0 } next }
  inside && NF > 0 { if ($0 ~ /^(scripts|build)\//) lines[++n] = $0; else ok = 0 }
' "$clone/README.md")
if [ ${#commands[@]} -eq 0 ]; then
  echo "the README has no block of commands"
  exit 1
fi

failures=0
for command in "${commands[@]}"; do
  echo "== $command"
  (cd "$clone" && bash -c "$command" </dev/null >"$tmp/out" 2>&1)
  code=$?
  tail -n 5 "$tmp/out"
  if [ $code -ne 0 ]; then
    echo "FAILED: exit code $code"
    failures=$((failures + 1))
  fi
done
echo "README commands: ${#commands[@]} run, $failures failed"
[ $failures -eq 0 ]
