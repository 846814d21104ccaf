# Shared set-up of scripts/run and scripts/test (sourced, not run): installs the Debian
# packages that are missing and builds the Release tree in build/. Both steps do nothing
# when nothing has changed.

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build"

packages=(cmake make g++ libglew-dev freeglut3-dev libgl1-mesa-dri xvfb xauth libgtest-dev
          libcli11-dev libhwy-dev pkg-config libgmp-dev libmpfr-dev libflint-arb-dev
          nlohmann-json3-dev)

quorvex_install_packages() {
  local missing=()
  local package
  for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  echo "Installing ${missing[*]}" >&2
  "${sudo[@]}" apt-get update -qq >&2
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >&2
}

quorvex_build() {
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >&2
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
