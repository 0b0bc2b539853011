# Shared by run.sh and test.sh: installs the Debian packages the build needs
# (only those missing, after one apt-get update) and configures the build tree.
# Source it; it defines ensure_packages and configure_build.

REQUIRED_PACKAGES=(
  cmake ninja-build g++ make pkg-config dpkg-dev file python3
  libgtest-dev libbenchmark-dev
  libstb-dev libtiff-dev libsqlite3-dev libicu-dev libcli11-dev nlohmann-json3-dev
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libqt6sql6-psql
  postgresql postgresql-15 postgresql-contrib postgresql-server-dev-15 libpq-dev openssl
  xvfb xauth fonts-wqy-zenhei
  lintian desktop-file-utils man-db
  libfprint-2-dev libglib2.0-dev umockdev
)

ensure_packages() {
  local missing=()
  local pkg
  for pkg in "${REQUIRED_PACKAGES[@]}" "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done
  if [ ${#missing[@]} -eq 0 ]; then
    return 0
  fi
  echo "Installing: ${missing[*]}"
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
  fi
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
}

# configure_build <build dir> [cmake options...]
configure_build() {
  local dir="$1"
  shift
  cmake -S "$ROOT" -B "$dir" -G Ninja "$@"
}
