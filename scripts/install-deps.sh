#!/usr/bin/env bash
# Installs the Debian 12 packages Corvane needs to build, run and test (as root or with sudo).
set -euo pipefail
packages=(
    cmake ninja-build g++ pkgconf git
    qt6-base-dev libqt6svg6 libgmime-3.0-dev libzip-dev libsodium-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth
    dovecot-core dovecot-pop3d python3-aiosmtpd openssl
    unrtf zip mpop msmtp
    desktop-file-utils appstream librsvg2-bin imagemagick dpkg-dev file
)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
