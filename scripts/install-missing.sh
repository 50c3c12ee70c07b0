# Sourced by the build scripts: install_missing PACKAGES... installs through
# apt-get those of the Debian packages that are not installed yet, saying so
# through the sourcing script's say(); sudo_cmd is its (empty as root) sudo.
install_missing() {  # packages...
  local need=() p
  for p in "$@"; do
    [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" = "install ok installed" ] || need+=("$p")
  done
  [ ${#need[@]} -eq 0 ] && return 0
  say "installing ${need[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
}
