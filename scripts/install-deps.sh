#!/usr/bin/env bash
# Installs the Debian 12 packages Corvane needs (as root, or through sudo when there).
#   scripts/install-deps.sh run      what building and running the program needs
#   scripts/install-deps.sh package  that, and what building the Debian package needs
#   scripts/install-deps.sh test     all of that, and what the test suite needs (servers, X tools)
# The test set's mail servers are installed without starting their system services, which
# are then disabled: the tests start their own on 127.0.0.1, and the machine gains none.
set -euo pipefail
# libxkbcommon-dev: Qt's CMake files look for it on every configure.
# qt6-wayland: the program's own window on a Wayland desktop, rather than through Xwayland.
run_packages=(
    cmake ninja-build clang pkgconf
    qt6-base-dev libqt6svg6 libgmime-3.0-dev libzip-dev libsodium-dev librsvg2-bin
    libxkbcommon-dev xdg-utils qt6-wayland qtkeychain-qt6-dev qt6-networkauth-dev
    qcoro-qt6-dev
)
# CPack's Debian generator needs `file`, and dpkg-shlibdeps (dpkg-dev) for the dependencies.
package_packages=(dpkg-dev file)
test_packages=(
    git libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth openbox xdotool x11-utils libxcb1-dev imagemagick weston at-spi2-core
    dovecot-core dovecot-pop3d dovecot-imapd python3-aiosmtpd openssl postfix
    unrtf zip mpop msmtp curl
    desktop-file-utils appstream
    dbus gnome-keyring libsecret-tools dunst trayer qt6ct
)
# The system services the test set brings, which the tests never use.
test_services=(dovecot postfix)
# The sign-in tests' OpenID provider runs on node; its npm packages come with `npm ci` at the
# build. Tests only: a player's machine never needs them. A node installed otherwise, with
# its own npm, serves as well (Debian's npm would clash with it), so they are added only when
# node or npm is missing.
test_node_packages=(nodejs npm)
services=()
case "${1:-}" in
run) packages=("${run_packages[@]}") ;;
package) packages=("${run_packages[@]}" "${package_packages[@]}") ;;
test)
    packages=("${run_packages[@]}" "${package_packages[@]}" "${test_packages[@]}")
    if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
        packages+=("${test_node_packages[@]}")
    fi
    services=("${test_services[@]}")
    ;;
*) echo "usage: $0 run|package|test" >&2; exit 2 ;;
esac
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
as_root=()
if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
        echo "$0: installing ${missing[*]} needs root: run \`su -c '$0 $1'\` as root, then this again" >&2
        exit 1
    fi
    as_root=(sudo)
fi
# Only the services of packages installed now are disabled: one the machine had stays as it was.
new_services=()
for service in "${services[@]}"; do
    [ -e "/lib/systemd/system/$service.service" ] || [ -e "/etc/init.d/$service" ] || new_services+=("$service")
done

# While installing, invoke-rc.d asks policy-rc.d, and 101 forbids starting any service.
policy=/usr/sbin/policy-rc.d
own_policy=false
if [ ${#new_services[@]} -gt 0 ] && [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' | "${as_root[@]}" tee "$policy" >/dev/null
    "${as_root[@]}" chmod 755 "$policy"
    own_policy=true
    trap '"${as_root[@]}" rm -f "$policy"' EXIT
fi
export DEBIAN_FRONTEND=noninteractive
# The tests run Postfix from a private folder: the system's own stays unconfigured.
echo "postfix postfix/main_mailer_type select No configuration" | "${as_root[@]}" debconf-set-selections
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
for service in "${new_services[@]}"; do
    if command -v systemctl >/dev/null; then
        "${as_root[@]}" systemctl disable --quiet "$service"
    else
        # No systemd now: the init script's links, and the unit's, made for a later systemd.
        [ ! -e "/etc/init.d/$service" ] || "${as_root[@]}" update-rc.d "$service" disable >/dev/null
        "${as_root[@]}" deb-systemd-helper disable "$service.service"
    fi
done
if $own_policy; then
    "${as_root[@]}" rm -f "$policy"
    trap - EXIT
fi
