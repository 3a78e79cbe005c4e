# The Qt that a build for Windows on Linux links: the static Qt for MinGW-w64 that
# tools/build-qt-windows.sh builds from Debian 13's qt6-base source into a cache folder outside
# the tree, and builds first when it is not there yet (tens of minutes, once per machine). Its
# moc, rcc and uic, which must be of the same version, are the ones the script builds for the host
# into the folder's host/, whatever Qt the host has. VANTREL_QT_WINDOWS_PREFIX names another
# static Qt for MinGW instead, and VANTREL_QT_HOST_PATH the host Qt of its version.
set(VANTREL_QT_WINDOWS_PREFIX "" CACHE PATH
  "A static Qt for x86_64-w64-mingw32; empty: the one tools/build-qt-windows.sh builds and caches")
# A folder of the script's own in an older build folder's cache, where configures once kept the
# script's answer: the script chooses again.
if(VANTREL_QT_WINDOWS_PREFIX MATCHES "/qt-[^/]*-mingw64-static-[0-9a-f]+$")
  set_property(CACHE VANTREL_QT_WINDOWS_PREFIX PROPERTY VALUE "")
endif()
set(VANTREL_QT_HOST_PATH "" CACHE PATH
  "The host Qt (of the Windows Qt's version) whose moc, rcc and uic run; empty: the Windows Qt's host/, else /usr")

# The script is asked at every configure (it answers at once when its Qt is there), so that a
# build folder follows a change of the script's key, a new Qt version among them.
set(_qt_prefix "${VANTREL_QT_WINDOWS_PREFIX}")
if(NOT _qt_prefix)
  message(STATUS "Looking for the cached Qt for Windows (tools/build-qt-windows.sh)")
  # The script's progress goes to the console; only the folder comes back.
  execute_process(COMMAND sh ${PROJECT_SOURCE_DIR}/tools/build-qt-windows.sh
    OUTPUT_VARIABLE _qt_prefix OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE _qt_result)
  if(NOT _qt_result EQUAL 0 OR NOT IS_DIRECTORY "${_qt_prefix}")
    message(FATAL_ERROR "Building Qt for Windows failed (${_qt_result}); see above")
  endif()
endif()
message(STATUS "Qt for Windows: ${_qt_prefix}")
# Another Qt than at the last configure: the packages found then are forgotten.
if(DEFINED CACHE{_VANTREL_QT_PREFIX_FOUND} AND NOT _VANTREL_QT_PREFIX_FOUND STREQUAL _qt_prefix)
  get_cmake_property(_cached CACHE_VARIABLES)
  foreach(_var IN LISTS _cached)
    if(_var MATCHES "^Qt6.*_DIR$")
      unset(${_var} CACHE)
    endif()
  endforeach()
endif()
set(_VANTREL_QT_PREFIX_FOUND "${_qt_prefix}" CACHE INTERNAL "The Qt for Windows of the last configure")

# The toolchain finds packages of the target only, below its find roots: the Qt is one of them.
list(APPEND CMAKE_FIND_ROOT_PATH "${_qt_prefix}")
list(APPEND CMAKE_PREFIX_PATH "${_qt_prefix}")
# Qt's tools run on the host: the ones beside the Windows Qt, else the host's own Qt.
set(QT_HOST_PATH "${VANTREL_QT_HOST_PATH}")
if(NOT QT_HOST_PATH)
  if(IS_DIRECTORY "${_qt_prefix}/host/lib/cmake/Qt6HostInfo")
    set(QT_HOST_PATH "${_qt_prefix}/host")
  else()
    set(QT_HOST_PATH /usr)
  endif()
endif()
if(IS_DIRECTORY "${QT_HOST_PATH}/lib/cmake/Qt6HostInfo")
  set(QT_HOST_PATH_CMAKE_DIR "${QT_HOST_PATH}/lib/cmake")
else()
  execute_process(COMMAND dpkg-architecture -qDEB_HOST_MULTIARCH
    OUTPUT_VARIABLE _multiarch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  set(QT_HOST_PATH_CMAKE_DIR "${QT_HOST_PATH}/lib/${_multiarch}/cmake")
endif()
message(STATUS "Qt's host tools: ${QT_HOST_PATH}")

# A static Qt links its platform and style plugins into every program. Debian's Qt 6.8 switches
# the automatic inclusion of plugin packages off by default (Qt6GuiPlugins.cmake), which suits its
# shared Qt with plugins packaged apart; here it would leave vantrel.exe without the windows
# platform, and the program would stop at start with "no Qt platform plugin could be
# initialized". tools/build-qt-windows.sh puts Qt's own default back; another Qt is told here.
set(QT_SKIP_AUTO_PLUGIN_INCLUSION OFF)
