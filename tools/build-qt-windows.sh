#!/bin/sh
# Builds the static Qt for 64-bit Windows that the windows preset links, from the source of the
# very qt6-base package whose moc, rcc and uic this machine runs as host tools, and installs it
# into a cache folder outside the source tree. A later run with the same source version and the
# same options finds it there and does nothing.
#
#   tools/build-qt-windows.sh            prints the install folder once Qt is there
#   tools/build-qt-windows.sh --name     prints only its name, building nothing
#
# The source comes through apt with a configuration of its own (a deb-src entry for the suites
# this machine already uses); the system's apt sources stay as they are.
# VANTREL_QT_CACHE chooses the cache folder (default: ~/.cache/vantrel).
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
cache=${VANTREL_QT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vantrel}
jobs=$(nproc 2>/dev/null || echo 2)

version=$(dpkg-query -W -f='${Version}' qt6-base-dev 2>/dev/null || true)
if [ -z "$version" ]; then
  echo "qt6-base-dev is not installed (tools/deps.sh installs it)" >&2
  exit 1
fi

# Only what Vantrel needs: Core, Gui, Widgets and Test, the windows platform plugin and the
# Windows styles. Debian's source has no wintab, so the tablet feature is off. Direct2D stays: Qt
# 6.4 builds its DirectWrite font database only with it, while the windows platform always wants
# that database.
options="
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
  -DFEATURE_system_zlib=OFF
  -DFEATURE_system_pcre2=OFF
  -DFEATURE_system_harfbuzz=OFF
  -DFEATURE_system_libpng=OFF
  -DFEATURE_system_freetype=OFF
  -DFEATURE_system_doubleconversion=OFF
  -DFEATURE_sql_sqlite=OFF
  -DINPUT_openssl=no
"
# What the build changes in Qt's source, run by sh in its top folder. It is a text, not a function,
# so that the key below can take it whole in any sh.
patch_source='
  # Qt 6.4'"'"'s windows platform asks its OpenGL loader whether GL is software even when it is
  # built without OpenGL, which does not compile: without OpenGL it never is.
  sed -i "/^static inline bool isSoftwareGl()\$/,/^#endif/ s/^#if QT_CONFIG(dynamicgl)\$/#if QT_CONFIG(dynamicgl) \&\& QT_CONFIG(opengl)/" \
    src/plugins/platforms/windows/qwindowswindow.cpp
  # Platform plugins Vantrel never loads: minimal, offscreen and direct2d (which builds the
  # windows platform a second time). Direct2D itself stays on, see above.
  sed -i -E "/^\s*add_subdirectory\((minimal|offscreen|direct2d)\)\s*\$/d" \
    src/plugins/platforms/CMakeLists.txt
  if grep -Eq "add_subdirectory\((minimal|offscreen|direct2d)\)" src/plugins/platforms/CMakeLists.txt ||
    ! grep -q "add_subdirectory(windows)" src/plugins/platforms/CMakeLists.txt; then
    echo "src/plugins/platforms/CMakeLists.txt is not as expected" >&2
    exit 1
  fi
'

# The options, the changes to the source and this script's compiler choice name the build: a
# change of any builds anew.
key=$(printf '%s\n%s\n%s\n' "$options" "$patch_source" \
  "$(cat "$here/cmake/mingw-w64-x86_64.cmake")" | sha256sum | cut -c1-12)
prefix="$cache/qt-$(echo "$version" | tr '+:~' '___')-mingw64-static-$key"

# --name: only the install folder's name, which also names an archive of it.
if [ "${1:-}" = "--name" ]; then
  basename "$prefix"
  exit 0
fi

if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

work="$cache/work-$key"
# A build that was stopped goes on where it was; anything else starts anew.
if [ ! -f "$work/build/build.ninja" ]; then
  rm -rf "$work"
  mkdir -p "$work/apt/lists/partial" "$work/apt/archives/partial" "$work/src"

  # A private apt configuration: the deb-src twin of every Debian suite the system's own sources
  # name, its own lists and cache. apt's keyrings are the system's.
  {
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
      [ -f "$f" ] && sed -n 's/^deb \(.*debian.*\)$/deb-src \1/p' "$f"
    done
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -f "$f" ] && awk '
        /^Types:/ { t = $0; next }
        /^URIs:/ { u = $2 } /^Suites:/ { $1 = ""; s = $0 } /^Components:/ { $1 = ""; c = $0 }
        /^Signed-By:/ { k = $2 }
        /^$/ { if (t ~ /deb/ && u ~ /debian/) print "deb-src [signed-by=" k "] " u s c; t = u = s = c = k = "" }
        END { if (t ~ /deb/ && u ~ /debian/) print "deb-src [signed-by=" k "] " u s c }' "$f"
    done
  } | sort -u > "$work/apt/sources.list"
  if [ ! -s "$work/apt/sources.list" ]; then
    echo "no Debian suite found in the system's apt sources" >&2
    exit 1
  fi
  apt_private() {
    apt-get -q -o Dir::Etc::SourceList="$work/apt/sources.list" -o Dir::Etc::SourceParts=/dev/null \
      -o Dir::State::Lists="$work/apt/lists" -o Dir::Cache="$work/apt" \
      -o Dir::Cache::archives="$work/apt/archives" -o APT::Sandbox::User=root "$@"
  }
  echo "Fetching the source of qt6-base $version" >&2
  apt_private update >&2
  (cd "$work/src" && apt_private source --download-only "qt6-base=$version" >&2)
  dsc=$(ls "$work/src"/qt6-base_*.dsc)
  dpkg-source --no-check -x "$dsc" "$work/src/qtbase" >&2

  (cd "$work/src/qtbase" && sh -ec "$patch_source")

  echo "Configuring Qt for x86_64-w64-mingw32 (static, release)" >&2
  # shellcheck disable=SC2086
  cmake -S "$work/src/qtbase" -B "$work/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR="/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/cmake" \
    $options >&2
fi

echo "Building Qt on $jobs cores; this takes a while" >&2
cmake --build "$work/build" --parallel "$jobs" >&2
cmake --install "$work/build" >&2
touch "$prefix/.complete"
rm -rf "$work"
echo "$prefix"
