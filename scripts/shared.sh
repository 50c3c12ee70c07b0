# Sourced by the scripts: what more than one of them does, written once.
# The sourcing script defines say() (its own prefix for a line of progress).

# fail MESSAGE...: says "FAIL: MESSAGE" with the script's prefix and ends the
# script with status 1 (its EXIT trap cleans up).
fail() {
  say "FAIL: $*"
  exit 1
}

# since START: the seconds from START (an earlier $SECONDS) to now, as "12 s".
since() { echo "$((SECONDS - $1)) s"; }

# sudo_cmd: empty as root, else sudo.
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)

# install_missing PACKAGES...: installs through apt-get those of the Debian
# packages that are not installed yet. Other installs on the machine may hold
# dpkg's lock for a while; apt-get waits for it.
install_missing() {  # packages...
  local need=() p
  for p in "$@"; do
    [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" = "install ok installed" ] || need+=("$p")
  done
  [ ${#need[@]} -eq 0 ] && return 0
  say "installing ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
  "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${need[@]}" >/dev/null
}

# wait_for_port_link LINK PID: waits up to five seconds for the simulator
# (process PID) to publish its port link LINK; fails at once when the
# simulator has ended.
wait_for_port_link() {  # link pid
  local _
  for _ in $(seq 50); do
    [ -L "$1" ] && return 0
    kill -0 "$2" 2>/dev/null || return 1
    sleep 0.1
  done
  [ -L "$1" ]
}
