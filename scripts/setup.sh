#!/usr/bin/env bash
# Installs every Debian package that building, testing and running Skanvo needs.
# Packages already installed are skipped, so a second run costs a few dpkg look-ups.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  libleptonica-dev libhpdf-dev libopencv-dev libopencv-videoio-dev libopencv-dnn-dev
  libjpeg62-turbo-dev libturbojpeg0-dev libpng-dev libexif-dev
  libcairo2-dev libpango1.0-dev fonts-open-sans fonts-liberation2 fontconfig
  libicu-dev libsqlite3-dev libsodium-dev libssl-dev
  nlohmann-json3-dev libspdlog-dev libfmt-dev
  libcurl4-openssl-dev libcpp-httplib-dev libkainjow-mustache-dev
  libzip-dev libqpdf-dev libpugixml-dev libexpat1-dev liburing-dev libtesseract-dev tesseract-ocr-eng tesseract-ocr libavahi-client-dev libmicrohttpd-dev
  libthrift-dev thrift-compiler libboost-dev
  qpdf poppler-utils help2man man-db tmux apache2 apache2-utils openssl chromium
  libjpeg-turbo-progs python3-opencv python3-img2pdf img2pdf zip curl
  libdbus-1-dev dbus-daemon python3-dbus python3-gi
  libcups2-dev cups cups-bsd cups-client
  plasma-workspace-wallpapers mate-backgrounds gimp-data gimp-data-extras debian-reference-en libtasn1-doc shared-mime-info
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
