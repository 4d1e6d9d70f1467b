# Shared helpers for the CI steps.
export DEBIAN_FRONTEND=noninteractive
APT_OPTS=(-y --no-install-recommends -o DPkg::Lock::Timeout=600)
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi

# need_packages PKG...: installs those of the packages that are missing.
need_packages() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ ! -e /tmp/.vorn-apt-updated ]; then
    $SUDO apt-get update -o DPkg::Lock::Timeout=600 && touch /tmp/.vorn-apt-updated
  fi
  $SUDO apt-get install "${APT_OPTS[@]}" "${missing[@]}"
}
