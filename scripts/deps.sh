# Sourced by the project's scripts and .ci/run: the Debian packages of each stage, installed as
# root or through sudo, only those that are missing, and the build trees of CMakePresets.json.
# The sourcing script sets root.
# shellcheck shell=bash disable=SC2034 # the lists are read by name, in install_stage_packages
# The program itself: scripts/run, and every stage that builds.
VARNELODIUM_BUILD_PACKAGES=(
  cmake ninja-build g++ pkg-config
  libncurses-dev libasound2-dev libcli11-dev nlohmann-json3-dev
)
# The tests besides (scripts/test, and whatever builds their tree): GoogleTest, libvterm, and
# the programs the tests run beside the program.
VARNELODIUM_TEST_PACKAGES=(
  libgtest-dev libgmock-dev libvterm-dev
  tmux midicsv python3-mido groff-base strace libcap2-bin jq
  cups cups-client cups-bsd
)
# scripts/package: dpkg-shlibdeps for the package's dependencies, and file, which CPack uses to
# find the binaries to examine.
VARNELODIUM_PACKAGING_PACKAGES=(dpkg-dev file)
# scripts/package-test besides: Debian's own checks of a package.
VARNELODIUM_PACKAGE_CHECK_PACKAGES=(lintian)
# scripts/qemu-midi-test: QEMU, the guest's shell and ALSA tools, and what takes the kernel's
# modules apart.
VARNELODIUM_QEMU_PACKAGES=(qemu-system-x86 busybox-static alsa-utils binutils cpio kmod xz-utils zstd jq)
# The formatting and the shell scripts' checks of .ci/run.
VARNELODIUM_FORMAT_PACKAGES=(clang-format shellcheck)
# scripts/tidy.
VARNELODIUM_TIDY_PACKAGES=(clang-tidy)
# scripts/fuzz: clang with libFuzzer and the sanitizers' run-time.
VARNELODIUM_FUZZ_PACKAGES=(clang-14 libclang-rt-14-dev)
# scripts/bench and scripts/soak besides the tests' packages.
VARNELODIUM_BENCH_PACKAGES=(libbenchmark-dev xxd time)
# scripts/screenshots besides the tests' packages: a virtual X display, xterm and its font, and
# the tools that drive it and take the pictures.
VARNELODIUM_SCREENSHOT_PACKAGES=(xvfb xterm xdotool fonts-dejavu-core imagemagick)

# install_stage_packages STAGE...: the missing packages of the stages (build, test, packaging,
# package_check, qemu, format, tidy, fuzz, bench, screenshot), all in one apt-get call.
install_stage_packages() {
  local packages=() stage list
  for stage in "$@"; do
    list="VARNELODIUM_${stage^^}_PACKAGES"
    declare -p "$list" >/dev/null 2>&1 || { echo "deps.sh: no stage named $stage" >&2; return 1; }
    list="${list}[@]"
    packages+=("${!list}")
  done
  install_missing_packages "${packages[@]}"
}

# install_missing_packages PACKAGE...: those of the packages that are missing.
install_missing_packages() {
  local missing=()
  for package in "$@"; do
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

# configure_tree PRESET DIR [cmake options...]: configures the build tree DIR with the options of
# the configure preset PRESET of CMakePresets.json, and the options given besides.
configure_tree() {
  local preset=$1 dir=$2
  shift 2
  cmake -S "${root:?}" -B "$dir" --preset "$preset" "$@" >/dev/null
}

# build_tree PRESET DIR [cmake options...]: configures DIR as configure_tree does and builds it.
build_tree() {
  configure_tree "$@" && cmake --build "$2" --parallel
}
