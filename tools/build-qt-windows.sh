#!/bin/sh
# Builds the static Qt for 64-bit Windows that the windows preset links, from the source of
# Debian 13's qt6-base (a Qt with long-term support, with Debian's own patches), and installs it
# into a cache folder outside the source tree. A cross build of Qt needs the host tools (moc, rcc,
# uic, syncqt, ...) of the very same version, which the host's own Qt need not be, so the script
# first builds those tools natively from the same source, into the folder's host/ beside the
# Windows Qt. A later run with the same source version, options, changes and compilers finds the
# folder and does nothing.
#
#   tools/build-qt-windows.sh                  prints the install folder once Qt is there
#   tools/build-qt-windows.sh --name           prints only its name, building nothing
#   tools/build-qt-windows.sh --archive DIR    builds it if need be, then writes DIR/NAME.tar.xz,
#                                              which unpacks into the cache folder as that folder
#
# The source (and four headers, see below) comes through apt with a configuration of its own
# (entries for the source's suite on the mirror that the system's apt sources name), whatever
# release the host runs; the system's apt sources stay as they are.
# VANTREL_QT_CACHE chooses the cache folder (default: ~/.cache/vantrel), VANTREL_QT_JOBS the
# number of compiler jobs (default: every core).
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
cache=${VANTREL_QT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vantrel}
jobs=${VANTREL_QT_JOBS:-$(nproc 2>/dev/null || echo 2)}

# The source package: Debian 13's qt6-base, with its security updates. A newer Debian revision is
# a change of this line, and so a new build.
suite=trixie
version=6.8.2+dfsg-9+deb13u2
# Qt 6.8's UI Automation (the windows platform's accessibility) is written against the UI
# Automation headers of MinGW-w64 11 and later; Debian 12's MinGW-w64 10 lacks most of its
# interfaces. The windows platform alone is compiled with those four headers of the same suite's
# MinGW-w64 (declarations only: Qt looks the functions up in uiautomationcore.dll when it runs).
mingw_headers=mingw-w64-common=12.0.0-5

# Only what Vantrel needs: Core, Gui, Widgets and Test, the windows platform plugin and the
# Windows styles (Vista, and Windows 11, which Qt picks on Windows 11). Debian's source has no
# wintab, so the tablet feature is off. Two hardening options of Qt 6.8 do not suit Debian 12's
# MinGW-w64 (GCC 12, MinGW-w64 10): GCC stops with an internal error in Windows' unwind tables
# (i386_pe_seh_unwind_emit) where it is asked for stack-clash protection, and Windows probes a
# growing stack by itself (__chkstk) anyway; and the stack protector's checks call
# __stack_chk_fail, which MinGW-w64 10's runtime lacks, so every program would have to link GCC's
# libssp as well.
options="
  -DFEATURE_stack_clash_protection=OFF
  -DFEATURE_stack_protector=OFF
  -DBUILD_SHARED_LIBS=OFF
  -DCMAKE_BUILD_TYPE=Release
  -DQT_BUILD_EXAMPLES=OFF
  -DQT_BUILD_TESTS=OFF
  -DQT_BUILD_BENCHMARKS=OFF
  -DFEATURE_tabletevent=OFF
  -DFEATURE_network=OFF
  -DFEATURE_sql=OFF
  -DFEATURE_dbus=OFF
  -DFEATURE_opengl=OFF
  -DFEATURE_vulkan=OFF
  -DFEATURE_printsupport=OFF
  -DFEATURE_concurrent=OFF
  -DFEATURE_xml=OFF
  -DFEATURE_jpeg=OFF
  -DFEATURE_gif=OFF
  -DFEATURE_ico=OFF
  -DFEATURE_sessionmanager=OFF
  -DFEATURE_zstd=OFF
  -DFEATURE_system_zlib=OFF
  -DFEATURE_system_pcre2=OFF
  -DFEATURE_system_harfbuzz=OFF
  -DFEATURE_system_libpng=OFF
  -DFEATURE_system_freetype=OFF
  -DFEATURE_system_doubleconversion=OFF
  -DFEATURE_sql_sqlite=OFF
  -DINPUT_openssl=no
"
# The host tools: QtCore and the tools that the Windows build and Vantrel's own build run, static,
# so that they need nothing beside them.
host_options="
  -DBUILD_SHARED_LIBS=OFF
  -DCMAKE_BUILD_TYPE=Release
  -DQT_BUILD_EXAMPLES=OFF
  -DQT_BUILD_TESTS=OFF
  -DQT_BUILD_BENCHMARKS=OFF
  -DFEATURE_gui=OFF
  -DFEATURE_network=OFF
  -DFEATURE_sql=OFF
  -DFEATURE_testlib=OFF
  -DFEATURE_dbus=OFF
  -DFEATURE_xml=OFF
  -DFEATURE_concurrent=OFF
  -DFEATURE_icu=OFF
  -DFEATURE_glib=OFF
  -DFEATURE_zstd=OFF
  -DFEATURE_system_zlib=OFF
  -DFEATURE_system_pcre2=OFF
  -DFEATURE_system_doubleconversion=OFF
  -DFEATURE_libudev=OFF
  -DFEATURE_journald=OFF
  -DFEATURE_backtrace=OFF
  -DINPUT_openssl=no
"
# What the build changes in Qt's source, run by sh in its top folder. It is a text, not a function,
# so that the key below can take it whole in any sh.
patch_source='
  # Debian switches the automatic linking of plugins off (its shared Qt packages plugins apart);
  # a static Qt needs it on, or a program is left without its platform plugin. Back to Qt'"'"'s own
  # default.
  patch -R -p1 < debian/patches/enable_skip_plugins.patch
  grep -q "set(QT_SKIP_AUTO_PLUGIN_INCLUSION OFF)" cmake/QtPlugins.cmake.in
  # The windows platform asks its OpenGL loader whether GL is software even when it is built
  # without OpenGL, which does not compile: without OpenGL it never is.
  sed -i "/^static inline bool isSoftwareGl()\$/,/^#endif/ s/^#if QT_CONFIG(dynamicgl)\$/#if QT_CONFIG(dynamicgl) \&\& QT_CONFIG(opengl)/" \
    src/plugins/platforms/windows/qwindowswindow.cpp
  # The newer UI Automation headers (fetched beside the source) for the windows platform only.
  test -f src/plugins/platforms/windows/uiautomation/mingw-w64/uiautomationcore.h
  printf "%s\n" "" "# UI Automation headers newer than the toolchain'"'"'s" \
    "target_include_directories(QWindowsIntegrationPlugin BEFORE PRIVATE" \
    "  \"\${CMAKE_CURRENT_SOURCE_DIR}/uiautomation/mingw-w64\")" \
    >> src/plugins/platforms/windows/CMakeLists.txt
  # Platform plugins Vantrel never loads: minimal, offscreen and direct2d (which builds the
  # windows platform a second time).
  sed -i -E "/^\s*add_subdirectory\((minimal|offscreen|direct2d)\)\s*\$/d" \
    src/plugins/platforms/CMakeLists.txt
  if grep -Eq "add_subdirectory\((minimal|offscreen|direct2d)\)" src/plugins/platforms/CMakeLists.txt ||
    ! grep -q "add_subdirectory(windows)" src/plugins/platforms/CMakeLists.txt; then
    echo "src/plugins/platforms/CMakeLists.txt is not as expected" >&2
    exit 1
  fi
'

mingw_cxx=x86_64-w64-mingw32-g++-posix
host_cxx=${CXX:-c++}
# The source, the options, the changes to the source, the toolchain file and the compilers that
# build either half name the build: a change of any builds anew. The host tools are programs of
# this machine, so its release and architecture are part of the name as well.
key=$( {
  echo "qt6-base $version ($suite), $mingw_headers"
  printf '%s\n%s\n%s\n' "$options" "$host_options" "$patch_source"
  cat "$here/cmake/mingw-w64-x86_64.cmake"
  "$mingw_cxx" --version 2>/dev/null | head -n 1
  "$host_cxx" --version 2>/dev/null | head -n 1
  (. /etc/os-release && echo "$ID $VERSION_ID")
  uname -m
} | sha256sum | cut -c1-12)
prefix="$cache/qt-$(echo "$version" | tr '+:~' '___')-mingw64-static-$key"

case "${1:-}" in
  --name)
    # Only the install folder's name, which also names an archive of it.
    basename "$prefix"
    exit 0
    ;;
  --archive)
    if [ -z "${2:-}" ]; then
      echo "usage: $0 --archive DIR" >&2
      exit 2
    fi
    archive_dir=$(mkdir -p "$2" && cd "$2" && pwd)
    ;;
  "") ;;
  *)
    echo "usage: $0 [--name | --archive DIR]" >&2
    exit 2
    ;;
esac

make_archive() {
  [ -n "${archive_dir:-}" ] || return 0
  name=$(basename "$prefix")
  echo "Writing $archive_dir/$name.tar.xz" >&2
  tar -C "$cache" -cf - "$name" | xz -6 -T"$jobs" > "$archive_dir/$name.tar.xz.part"
  mv "$archive_dir/$name.tar.xz.part" "$archive_dir/$name.tar.xz"
  echo "$archive_dir/$name.tar.xz" >&2
}

if [ -f "$prefix/.complete" ]; then
  make_archive
  echo "$prefix"
  exit 0
fi

if ! command -v "$mingw_cxx" > /dev/null; then
  echo "$mingw_cxx is not installed (tools/deps.sh installs it)" >&2
  exit 1
fi

work="$cache/work-$key"
# A build that was stopped goes on where it was; one that had not got its source starts anew.
if [ ! -f "$work/src/.ready" ]; then
  rm -rf "$work" "$prefix"
  mkdir -p "$work/apt/lists/partial" "$work/apt/archives/partial" "$work/src"

  # A private apt configuration: deb and deb-src entries for the source's suite, its updates and
  # its security updates, on the mirrors the system's own sources name, with their own lists and
  # cache. The keyring is the Debian archive's, which names the keys of the releases around the
  # host's.
  mirror=$(sh "$here/tools/apt-mirror.sh" debian)
  security=$(sh "$here/tools/apt-mirror.sh" debian-security)
  mirror=${mirror:-http://deb.debian.org/debian}
  security=${security:-http://deb.debian.org/debian-security}
  keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  for type in deb deb-src; do
    echo "$type [signed-by=$keyring] $mirror $suite main"
    echo "$type [signed-by=$keyring] $mirror $suite-updates main"
    echo "$type [signed-by=$keyring] $security $suite-security main"
  done > "$work/apt/sources.list"
  apt_private() {
    apt-get -q -o Dir::Etc::SourceList="$work/apt/sources.list" -o Dir::Etc::SourceParts=/dev/null \
      -o Dir::State::Lists="$work/apt/lists" -o Dir::Cache="$work/apt" \
      -o Dir::Cache::archives="$work/apt/archives" -o APT::Sandbox::User=root "$@"
  }
  echo "Fetching the source of qt6-base $version from $suite" >&2
  apt_private update >&2
  if ! (cd "$work/src" && apt_private source --download-only "qt6-base=$version" >&2); then
    echo "qt6-base $version is not in $suite (any more?): the suite's current revision goes" \
      "into this script's version line" >&2
    exit 1
  fi
  dsc=$(ls "$work/src"/qt6-base_*.dsc)
  dpkg-source --no-check -x "$dsc" "$work/src/qtbase" >&2
  (cd "$work/src" && apt_private download "$mingw_headers" >&2)
  dpkg-deb -x "$work/src"/mingw-w64-common_*.deb "$work/src/mingw-w64"
  mkdir "$work/src/qtbase/src/plugins/platforms/windows/uiautomation/mingw-w64"
  cp "$work/src/mingw-w64/usr/share/mingw-w64/include"/uiautomation*.h \
    "$work/src/qtbase/src/plugins/platforms/windows/uiautomation/mingw-w64/"
  (cd "$work/src/qtbase" && sh -ec "$patch_source") >&2
  touch "$work/src/.ready"
fi

# The host tools, installed where the Windows Qt will find them.
if [ ! -f "$work/host.done" ]; then
  if [ ! -f "$work/host-build/build.ninja" ]; then
    echo "Configuring Qt's host tools" >&2
    # shellcheck disable=SC2086
    cmake -S "$work/src/qtbase" -B "$work/host-build" -G Ninja \
      -DCMAKE_CXX_COMPILER="$host_cxx" -DCMAKE_INSTALL_PREFIX="$prefix/host" $host_options >&2
  fi
  echo "Building Qt's host tools with $jobs jobs" >&2
  cmake --build "$work/host-build" --parallel "$jobs" >&2
  cmake --install "$work/host-build" >&2
  touch "$work/host.done"
fi

if [ ! -f "$work/build/build.ninja" ]; then
  echo "Configuring Qt for x86_64-w64-mingw32 (static, release)" >&2
  # shellcheck disable=SC2086
  cmake -S "$work/src/qtbase" -B "$work/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DQT_HOST_PATH="$prefix/host" \
    -DQT_HOST_PATH_CMAKE_DIR="$prefix/host/lib/cmake" \
    $options >&2
fi

echo "Building Qt for Windows with $jobs jobs; this takes a while" >&2
cmake --build "$work/build" --parallel "$jobs" >&2
cmake --install "$work/build" >&2
touch "$prefix/.complete"
rm -rf "$work"
make_archive
echo "$prefix"
