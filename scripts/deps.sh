# Sourced by the project's scripts: installs the Debian packages that building and testing need,
# as root or through sudo, and only those that are missing. The sourcing script sets root.
# shellcheck shell=bash
VARNELODIUM_PACKAGES=(
  cmake ninja-build g++ pkg-config
  libncurses-dev libasound2-dev libcli11-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev libvterm-dev
  tmux midicsv python3-mido groff-base strace libcap2-bin jq
  cups cups-client cups-bsd
)
# What scripts/package needs besides: dpkg-shlibdeps for the package's dependencies, and file,
# which CPack uses to find the binaries to examine.
# shellcheck disable=SC2034 # used by scripts/package
VARNELODIUM_PACKAGING_PACKAGES=(dpkg-dev file)

install_missing_packages() {
  local missing=()
  for package in "${VARNELODIUM_PACKAGES[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' \
      || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}" >&2
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  # Another apt (a fresh machine's unattended upgrades, say) may hold the lock for a while.
  local apt=(env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600)
  "${sudo[@]}" "${apt[@]}" update -q >/dev/null || return 1
  "${sudo[@]}" "${apt[@]}" install -y -q --no-install-recommends "${missing[@]}" >/dev/null
}

build_tree() {  # build_tree DIR [cmake options...]
  local dir=$1
  shift
  cmake -S "${root:?}" -B "$dir" -G Ninja "$@" >/dev/null && cmake --build "$dir" --parallel
}
