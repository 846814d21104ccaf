#!/usr/bin/env bash
# The branches of the set-up shared by scripts/run and scripts/test, run against fake system
# commands on PATH in a scratch copy of the scripts:
#   packages: all there; missing as root; missing as a user with sudo (which, like the real one,
#   resets the environment); missing as a user without sudo;
#   build tree: never configured; configured; a configure that failed half-way;
#   scripts/test: the tests run on the software renderer under a display of their own, also
#   when a display is set, and the independent checks of checks/ after them (scripts/checks:
#   every checks/*.py but those named _*, and a failing one fails the run); --sanitize builds
#   and runs a sanitizer tree of its own, without the checks.
# Usage: setup_test.sh SCRIPTS_DIR
set -uo pipefail

scripts=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
checks=0

fCheck() {  # fCheck DESCRIPTION COMMAND...
  checks=$((checks + 1))
  if ! "${@:2}"; then
    echo "FAIL: $1" >&2
    failures=$((failures + 1))
  fi
}
fContains() { grep -qF -- "$2" "$1"; }
fLacks() { ! grep -qF -- "$2" "$1"; }

# A scratch tree: the scripts under test beside a tiny CMake project.
mkdir -p "$tmp/root/scripts" "$tmp/fake" "$tmp/tools"
cp "$scripts/setup.sh" "$scripts/test" "$scripts/checks" "$tmp/root/scripts/"
log="$tmp/log"

# Fakes. dpkg-query knows the packages in $FAKE_INSTALLED, id -u prints $FAKE_UID, apt-get
# and xvfb-run log what they were called with and the variables that matter.
cat >"$tmp/fake/dpkg-query" <<'EOF'
#!/bin/bash
for p in $FAKE_INSTALLED; do [ "$p" = "${!#}" ] && { printf 'install ok installed'; exit 0; }; done
exit 1
EOF
cat >"$tmp/fake/id" <<'EOF'
#!/bin/bash
echo "$FAKE_UID"
EOF
cat >"$tmp/fake/apt-get" <<EOF
#!/bin/bash
echo "apt-get \$* DEBIAN_FRONTEND=\${DEBIAN_FRONTEND:-unset}" >>"$log"
EOF
# sudo resets the environment: only PATH and VAR=value arguments reach the command.
cat >"$tmp/sudo" <<EOF
#!/bin/bash
echo "sudo \$*" >>"$log"
vars=()
while [ \$# -gt 0 ] && [[ \$1 == *=* ]]; do vars+=("\$1"); shift; done
exec env -i PATH="\$PATH" "\${vars[@]}" "\$@"
EOF
cat >"$tmp/fake/xvfb-run" <<EOF
#!/bin/bash
echo "xvfb-run \$* LIBGL_ALWAYS_SOFTWARE=\${LIBGL_ALWAYS_SOFTWARE:-unset}" >>"$log"
[ "\$1" = -a ] && shift
DISPLAY=:fake exec "\$@"
EOF
chmod +x "$tmp/fake/"* "$tmp/sudo"
for tool in dirname grep env nproc; do ln -s "$(command -v "$tool")" "$tmp/tools/$tool"; done

# Only the fakes and the few real tools the steps use are on PATH, so that no real sudo,
# apt-get or dpkg-query on this machine takes part.
fInstall() {  # fInstall UID INSTALLED...; status and output of the install step
  : >"$log"
  (
    export PATH="$tmp/fake:$tmp/tools" FAKE_UID=$1 FAKE_INSTALLED="${*:2}"
    set -e
    source "$tmp/root/scripts/setup.sh"
    packages=(alpha beta gamma)
    quorvex_install_packages
  ) >"$tmp/out" 2>"$tmp/err"
}

fInstall 1000 alpha beta gamma
status=$?
fCheck "nothing missing: succeeds" [ "$status" -eq 0 ]
fCheck "nothing missing: apt-get not called" [ ! -s "$log" ]

fInstall 0 beta
status=$?
fCheck "root: succeeds" [ "$status" -eq 0 ]
fCheck "root: installs the missing packages non-interactively" \
  fContains "$log" "apt-get install -y -qq --no-install-recommends alpha gamma DEBIAN_FRONTEND=noninteractive"
fCheck "root: updates the lists first" fContains "$log" "apt-get update -qq"
fCheck "root: no sudo" fLacks "$log" "sudo"

cp "$tmp/sudo" "$tmp/fake/sudo"
fInstall 1000 alpha
status=$?
fCheck "sudo: succeeds" [ "$status" -eq 0 ]
fCheck "sudo: apt-get runs through sudo" fContains "$log" "sudo DEBIAN_FRONTEND=noninteractive apt-get install"
fCheck "sudo: the variable survives sudo's environment reset" \
  fContains "$log" "apt-get install -y -qq --no-install-recommends beta gamma DEBIAN_FRONTEND=noninteractive"
rm "$tmp/fake/sudo"

fInstall 1000 gamma
status=$?
fCheck "no sudo: fails" [ "$status" -ne 0 ]
fCheck "no sudo: apt-get not called" [ ! -s "$log" ]
fCheck "no sudo: names the missing packages" fContains "$tmp/err" "Missing Debian packages: alpha beta"
fCheck "no sudo: gives the command" \
  fContains "$tmp/err" "su -c 'apt-get update && apt-get install -y --no-install-recommends alpha beta'"
fCheck "no sudo: no 'command not found'" fLacks "$tmp/err" "not found"

# The build step with the real cmake, logged by a wrapper, on a project that needs no compiler.
cat >"$tmp/fake/cmake" <<EOF
#!/bin/bash
echo "cmake \$*" >>"$log"
exec "$(command -v cmake)" "\$@"
EOF
chmod +x "$tmp/fake/cmake"
fProject() {  # fProject FAIL: a project with one target; FAIL=1 makes its configure fail
  cat >"$tmp/root/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.16)
project(scratch NONE)
if($1)
  message(FATAL_ERROR "configure stops here")
endif()
add_custom_target(stamp ALL COMMAND \${CMAKE_COMMAND} -E touch built)
EOF
}
fBuild() {
  : >"$log"
  rm -f "$tmp/root/build/built"
  (
    export PATH="$tmp/fake:$PATH"
    set -e
    source "$tmp/root/scripts/setup.sh"
    quorvex_build
  ) >"$tmp/out" 2>"$tmp/err"
}
fConfigures() { grep -q "^cmake -S" "$log"; }
fDoesNotConfigure() { ! fConfigures; }
fExpectBuilt() {  # fExpectBuilt CASE CONFIGURES: the last build succeeded, configured or not
  fCheck "$1: succeeds" [ "$status" -eq 0 ]
  if [ "$2" = configures ]; then
    fCheck "$1: configures" fConfigures
  else
    fCheck "$1: does not configure again" fDoesNotConfigure
  fi
  fCheck "$1: builds" [ -f "$tmp/root/build/built" ]
}

fProject 0
fBuild
status=$?
fExpectBuilt "first build" configures
fBuild
status=$?
fExpectBuilt "configured tree" "does not configure"

rm -rf "$tmp/root/build"
fProject 1
fBuild
status=$?
fCheck "failed configure: fails" [ "$status" -ne 0 ]
fCheck "failed configure: leaves the cache behind" [ -f "$tmp/root/build/CMakeCache.txt" ]
fProject 0
fBuild
status=$?
fExpectBuilt "after a failed configure" configures

# scripts/test itself, with a display set, a fresh tree, a fake ctest and two checks: one that
# logs and one that the convention leaves out (and later one that fails).
rm -rf "$tmp/root/build"
mkdir -p "$tmp/root/checks"
cat >"$tmp/root/checks/logs.py" <<EOF
import os
open("$log", "a").write("check logs.py QUORVEX_BINARY=" + os.environ["QUORVEX_BINARY"] + "\\n")
EOF
cat >"$tmp/root/checks/_helper.py" <<EOF
open("$log", "a").write("check _helper.py\\n")
EOF
cat >"$tmp/fake/ctest" <<EOF
#!/bin/bash
echo "ctest \$* LD_PRELOAD=\${LD_PRELOAD:-unset} LSAN_OPTIONS=\${LSAN_OPTIONS:-unset} DISPLAY=\${DISPLAY:-unset} LIBGL_ALWAYS_SOFTWARE=\${LIBGL_ALWAYS_SOFTWARE:-unset}" >>"$log"
EOF
chmod +x "$tmp/fake/ctest"
fTest() {  # fTest ARGS...: scripts/test with the fakes, as root with every package there
  : >"$log"
  (
    # Not the settings of a sanitizer run that this check may itself run in.
    unset LD_PRELOAD ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS
    export PATH="$tmp/fake:$PATH" FAKE_UID=0 FAKE_INSTALLED="$(
      source "$tmp/root/scripts/setup.sh"
      echo "${packages[*]}"
    )" DISPLAY=:0
    bash "$tmp/root/scripts/test" "$@"
  ) >"$tmp/out" 2>"$tmp/err"
}
fTest
status=$?
fCheck "scripts/test: succeeds" [ "$status" -eq 0 ]
fCheck "scripts/test: under a virtual display although one is set" \
  grep -q "^ctest .*DISPLAY=:fake LIBGL_ALWAYS_SOFTWARE=1$" "$log"
fCheck "scripts/test: no sanitizer settings" grep -q "^ctest .*LD_PRELOAD=unset LSAN_OPTIONS=unset" "$log"
fCheck "scripts/test: runs the checks after the tests, on the built tool" \
  [ "$(grep -n "^check logs.py QUORVEX_BINARY=$tmp/root/build/app/quorvex$" "$log" | cut -d: -f1)" \
    -gt "$(grep -n "^ctest " "$log" | cut -d: -f1)" ]
fCheck "scripts/test: leaves out the checks named _*" fLacks "$log" "check _helper.py"

echo "raise SystemExit(1)" >"$tmp/root/checks/fails.py"
fTest
status=$?
fCheck "scripts/test: a failing check fails it" [ "$status" -ne 0 ]
fCheck "scripts/test: names the failing check" \
  fContains "$tmp/out" "independent checks: 1 of 2 failed: fails.py"
rm "$tmp/root/checks/fails.py"

# scripts/test --sanitize: a tree of its own, configured with the sanitizers, the tests run
# with the driver preloaded and the suppressions; build/ is left alone. Anything else is refused.
cp "$scripts/lsan-suppressions.txt" "$tmp/root/scripts/"
fTest --sanitize
status=$?
fCheck "scripts/test --sanitize: succeeds" [ "$status" -eq 0 ]
fCheck "scripts/test --sanitize: configures build-sanitize with the sanitizers" \
  grep -q "^cmake -S $tmp/root -B $tmp/root/build-sanitize .*-DQUORVEX_SANITIZE=ON" "$log"
fCheck "scripts/test --sanitize: runs the tests there" [ -f "$tmp/root/build-sanitize/built" ]
fCheck "scripts/test --sanitize: preloads the software driver" \
  grep -q "^ctest .*LD_PRELOAD=/usr/lib/[^ ]*/dri/swrast_dri.so " "$log"
fCheck "scripts/test --sanitize: with the suppressions" \
  grep -q "^ctest .*LSAN_OPTIONS=suppressions=$tmp/root/scripts/lsan-suppressions.txt:[^ ]* DISPLAY=:fake LIBGL_ALWAYS_SOFTWARE=1$" "$log"
fCheck "scripts/test --sanitize: the suppressions are there" [ -s "$tmp/root/scripts/lsan-suppressions.txt" ]
fCheck "scripts/test --sanitize: leaves build/ alone" fLacks "$log" "-B $tmp/root/build "
fCheck "scripts/test --sanitize: runs no checks" fLacks "$log" "check logs.py"
fTest --bogus
status=$?
fCheck "scripts/test --bogus: refused" [ "$status" -eq 2 ]
fCheck "scripts/test --bogus: says the usage" fContains "$tmp/err" "usage: scripts/test [--sanitize]"

echo "set-up checks: $failures of $checks failed"
[ "$failures" -eq 0 ]
