#!/usr/bin/env bash
# Installs what the build and the tests need from Debian's packages.
# Idempotent: when every package is already there it only checks and returns.
set -euo pipefail

packages=(
  # toolchain
  build-essential g++ clang clang-format libclang-rt-14-dev lld cmake ninja-build ccache pkg-config git
  # llvm-symbolizer: sanitizer reports name their frames, and leak suppressions
  # that name a function can match only with it
  llvm
  # test and benchmark frameworks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # libraries the program stands on
  qt6-base-dev qt6-svg-dev libasound2-dev libsndfile1-dev libssl-dev openssl libhidapi-dev libudev-dev
  libfluidsynth-dev libx11-dev libxkbcommon-dev xkb-data tzdata
  # effect and instrument plug-ins: the LV2 host library, its tools and the plug-ins the tests run
  liblilv-dev lilv-utils swh-lv2 mda-lv2
  # TIFF and ICNS images of the user interface
  qt6-image-formats-plugins
  # reference libraries linked into benchmarks only
  libsoxr-dev libgsm1-dev libmpg123-dev
  # reference programs the benchmarks run
  curl
  # tools the tests compare against
  sox libsox-fmt-all ffmpeg lame mpg123 libgsm-tools espeak-ng libxml2-utils imagemagick
  python3 python3-pyftpdlib python3-aiosmtpd python3-openssl vsftpd util-linux coreutils procps passwd
  xdg-user-dirs
  # kills at an exact step: the kill tests stop a child at a function with gdb
  gdb
  # the "infozip" component: component archives are unpacked with unzip
  unzip
  # RTF the edit view writes is checked by converting it to HTML
  unrtf
  # MIDI playback: the General MIDI SoundFont, and the synthesiser program and
  # MIDI file reader the MIDI tests compare against
  timgm6mb-soundfont fluidsynth python3-mido
  # a fixed clock for the debug log's change of day
  faketime
  # the PDF report is read back with pdfinfo, pdftotext and pdftoppm
  poppler-utils
  # locale definitions the form tests compile with localedef (de_DE)
  locales
  xvfb xauth x11-xkb-utils
  # the desktop walk-through runs the program under a small window manager
  openbox x11-utils
  # the desktop entry and icon are checked with desktop-file-validate and rsvg-convert
  desktop-file-utils librsvg2-bin
  # desktop notices: a private session bus and a stub notification service
  dbus python3-dbus python3-gi
  # dictation controllers emulated for hidapi (udev records, device nodes,
  # ioctls) and usb devices for the plug watch; system-wide hot keys are typed
  # on Xvfb with xdotool; logind is faked with python3-dbusmock; the desktop
  # entry is checked by desktop-file-validate; timers by systemd-analyze
  umockdev libumockdev-dev xdotool libxtst-dev python3-dbusmock systemd
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: these packages are missing and installing them needs root: ${missing[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
