# Shared set-up of scripts/run and scripts/test (sourced, not run): installs the Debian
# packages that are missing and builds the Release tree in build/. Both steps do nothing
# when nothing has changed.

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build"
# Further options of the first configure of $build (scripts/test --sanitize sets them).
quorvex_configure_options=()

# scripts/plot needs only the plotting packages; the tests run it too.
plot_packages=(python3-matplotlib python3-numpy)
packages=(cmake make g++ libglew-dev freeglut3-dev libgl1-mesa-dri xvfb xauth libgtest-dev
          libcli11-dev libhwy-dev pkg-config libgmp-dev libmpfr-dev libflint-arb-dev
          nlohmann-json3-dev nettle-dev openmpi-bin libopenmpi-dev python3 python3-mpmath
          "${plot_packages[@]}")

# As root apt-get runs directly, otherwise through sudo, which resets the environment: the
# variable apt-get needs goes on sudo's command line. Without either, the missing packages and
# the command that installs them are printed and the step fails.
quorvex_install_packages() {
  local missing=()
  local package
  for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local as=(env)
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      echo "Missing Debian packages: ${missing[*]}" >&2
      echo "Install them as root with:" >&2
      echo "  su -c 'apt-get update && apt-get install -y --no-install-recommends ${missing[*]}'" >&2
      return 1
    fi
    as=(sudo)
  fi
  echo "Installing ${missing[*]}" >&2
  "${as[@]}" DEBIAN_FRONTEND=noninteractive apt-get update -qq >&2
  "${as[@]}" DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >&2
}

# Whether a configure of build/ ran to its end: generation writes these files last. A
# configure that failed or was interrupted leaves CMakeCache.txt without them.
quorvex_configured() {
  [ -f "$build/CMakeCache.txt" ] &&
    { [ -f "$build/CMakeFiles/Makefile.cmake" ] || [ -f "$build/build.ninja" ]; }
}

quorvex_build() {
  if ! quorvex_configured; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release "${quorvex_configure_options[@]}" >&2
  fi
  cmake --build "$build" --parallel "$(nproc)" "$@" >&2
}

# Runs the command under a virtual X display when there is no display to open a context on.
quorvex_with_display() {
  if [ -n "${DISPLAY:-}" ]; then
    "$@"
  else
    xvfb-run -a "$@"
  fi
}

# Runs the command on Mesa's software renderer under a virtual X display of its own, whatever
# display is set: the tolerances of the OpenGL tests are those of llvmpipe.
quorvex_with_software_gl() {
  LIBGL_ALWAYS_SOFTWARE=1 xvfb-run -a "$@"
}
