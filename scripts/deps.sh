# Sourced by ./zovur and ./run-tests: makes sure the Debian packages that the
# build and the tests need are installed. As root it installs what is
# missing; otherwise it prints the one apt-get line that would.
zovur_need_packages() {
  local missing=() pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" ||
      missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing ${missing[*]} ..." >&2
    apt-get update -qq >&2 &&
      DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >&2 && return 0
    echo "apt-get could not install: ${missing[*]}" >&2
    return 1
  fi
  echo "Missing packages: ${missing[*]}" >&2
  echo "Install them with:  sudo apt-get install ${missing[*]}" >&2
  return 1
}

ZOVUR_BUILD_PACKAGES=(cmake g++ make libncurses-dev pkg-config)
# the language of the session scripts (Windows: its source, see scripts/fetch-lua-source)
ZOVUR_BUILD_PACKAGES+=(liblua5.4-dev)
ZOVUR_TEST_PACKAGES=(libgtest-dev libgmock-dev libbenchmark-dev tmux python3)
# install tests: the package tools, the man page reader, the completion library
ZOVUR_TEST_PACKAGES+=(dpkg-dev man-db groff-base bash-completion)
# the Debian package's check
ZOVUR_TEST_PACKAGES+=(lintian)
# the Windows build and its tests under wine
ZOVUR_TEST_PACKAGES+=(wine wine64 g++-mingw-w64-x86-64-posix googletest)
# the device server tests
ZOVUR_TEST_PACKAGES+=(ser2net)
# the Ansible collection's tests (ansible-playbook, ansible-galaxy)
ZOVUR_TEST_PACKAGES+=(ansible-core)
# the shared line's documented watcher
ZOVUR_TEST_PACKAGES+=(socat)
# the fuzz targets: clang with its libFuzzer and sanitizer runtimes
ZOVUR_TEST_PACKAGES+=(clang-14 libclang-rt-14-dev)
