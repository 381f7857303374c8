#!/usr/bin/env bash
# Installs the Debian 12 packages Corvane needs (as root or with sudo).
#   scripts/install-deps.sh run    what building and running the program needs
#   scripts/install-deps.sh test   that, and what the test suite needs (servers, X tools)
set -euo pipefail
# libxkbcommon-dev: Qt's CMake files look for it on every configure.
# qt6-wayland: the program's own window on a Wayland desktop, rather than through Xwayland.
run_packages=(
    cmake ninja-build clang pkgconf
    qt6-base-dev libqt6svg6 libgmime-3.0-dev libzip-dev libsodium-dev librsvg2-bin
    libxkbcommon-dev xdg-utils qt6-wayland qtkeychain-qt6-dev qt6-networkauth-dev
    qcoro-qt6-dev
)
test_packages=(
    git libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth openbox xdotool x11-utils imagemagick tesseract-ocr weston
    dovecot-core dovecot-pop3d python3-aiosmtpd openssl postfix
    unrtf zip mpop msmtp
    desktop-file-utils appstream dpkg-dev file
    dbus gnome-keyring libsecret-tools dunst trayer
)
# The sign-in tests' OpenID provider runs on node; its npm packages come with `npm ci` at the
# build. Tests only: a player's machine never needs them. A node installed otherwise, with
# its own npm, serves as well (Debian's npm would clash with it), so they are added only when
# node or npm is missing.
test_node_packages=(nodejs npm)
case "${1:-}" in
run) packages=("${run_packages[@]}") ;;
test)
    packages=("${run_packages[@]}" "${test_packages[@]}")
    if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
        packages+=("${test_node_packages[@]}")
    fi
    ;;
*) echo "usage: $0 run|test" >&2; exit 2 ;;
esac
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
# The tests run Postfix from a private folder: the system's own stays unconfigured.
echo "postfix postfix/main_mailer_type select No configuration" | $sudo debconf-set-selections
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
