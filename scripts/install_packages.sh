# Sourced by the scripts: install_packages PKG... installs the Debian packages
# that are not installed yet (one apt-get update first, only when needed);
# build_packages lists what every build of the project needs (the compiler and
# build tools, the test and benchmark libraries, ncurses and FLTK).
build_packages=(cmake g++ ninja-build libgtest-dev libgmock-dev libbenchmark-dev libncurses-dev libfltk1.3-dev)

install_packages() {
  local missing=()
  local p
  for p in "$@"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
  done
  if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
  fi
}
