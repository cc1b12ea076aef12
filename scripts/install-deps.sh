#!/bin/sh
# Installs the Debian packages the project needs to build and test.
#   scripts/install-deps.sh          build + test dependencies
#   scripts/install-deps.sh --dev    also the tools used by hand: table generators,
#                                    fuzzing with clang, benchmark comparisons
# Safe to run again: apt-get skips what is already there.
set -e

PACKAGES="build-essential cmake git pkg-config ninja-build ccache \
  zlib1g-dev libpng-dev libjpeg-dev libtiff-dev libgeotiff-dev libexpat1-dev librapidxml-dev \
  libsqlite3-dev libproj-dev proj-data libfreetype-dev libpolyclipping-dev libfmt-dev \
  libgtest-dev libgmock-dev libbenchmark-dev libfribidi-dev python3 \
  libagg-dev libcairo2-dev python3-pil pngcheck libgcrypt20-dev libshp-dev shapelib gdal-bin libgeos-dev \
  fonts-dejavu-core fontconfig proj-bin libxml2-utils librsvg2-bin \
  libcpp-httplib-dev libjs-leaflet chromium chromium-driver python3-selenium \
  libosmium2-dev libprotozero-dev libbz2-dev osmium-tool"

DEV_PACKAGES="unicode-data sqlite3 clang libclang-rt-14-dev time libjpeg-turbo-progs routino libroutino-dev python3-fonttools python3-mapnik mapnik-utils gpsbabel librsvg2-dev"
# The character-data generator installs its Unicode data with npm. Where node and npm
# came in one package from elsewhere, Debian's npm conflicts with it: keep that one.
if ! command -v npm >/dev/null 2>&1; then
  DEV_PACKAGES="$DEV_PACKAGES npm"
fi

if [ "$1" = "--dev" ]; then
  PACKAGES="$PACKAGES $DEV_PACKAGES"
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends $PACKAGES
