# Shared helpers for the CI steps.
export DEBIAN_FRONTEND=noninteractive
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi

# need_packages PKG...: installs those of the packages that are missing, and
# fails the step when it cannot.
need_packages() {
  bash "$(dirname "${BASH_SOURCE[0]}")/../scripts/install-packages.sh" --strict "$@"
}
