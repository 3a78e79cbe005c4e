# The Qt that a build for Windows on Linux links: the static Qt for MinGW-w64 that
# tools/build-qt-windows.sh builds from Debian's own qt6-base source into a cache folder outside
# the tree, and builds first when it is not there yet (tens of minutes, once per machine). Its
# moc, rcc and uic are the host's, of the same version. VANTREL_QT_WINDOWS_PREFIX names another
# static Qt for MinGW instead.
set(VANTREL_QT_WINDOWS_PREFIX "" CACHE PATH
  "A static Qt for x86_64-w64-mingw32; empty: the one tools/build-qt-windows.sh builds and caches")

if(NOT VANTREL_QT_WINDOWS_PREFIX)
  message(STATUS "Looking for the cached Qt for Windows (tools/build-qt-windows.sh)")
  # The script's progress goes to the console; only the folder comes back.
  execute_process(COMMAND sh ${PROJECT_SOURCE_DIR}/tools/build-qt-windows.sh
    OUTPUT_VARIABLE _qt_prefix OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE _qt_result)
  if(NOT _qt_result EQUAL 0 OR NOT IS_DIRECTORY "${_qt_prefix}")
    message(FATAL_ERROR "Building Qt for Windows failed (${_qt_result}); see above")
  endif()
  set(VANTREL_QT_WINDOWS_PREFIX "${_qt_prefix}" CACHE PATH
    "A static Qt for x86_64-w64-mingw32; empty: the one tools/build-qt-windows.sh builds and caches"
    FORCE)
endif()
message(STATUS "Qt for Windows: ${VANTREL_QT_WINDOWS_PREFIX}")

# The toolchain finds packages of the target only, below its find roots: the Qt is one of them.
list(APPEND CMAKE_FIND_ROOT_PATH "${VANTREL_QT_WINDOWS_PREFIX}")
list(APPEND CMAKE_PREFIX_PATH "${VANTREL_QT_WINDOWS_PREFIX}")
# Qt's tools run on the host.
set(QT_HOST_PATH /usr)
execute_process(COMMAND dpkg-architecture -qDEB_HOST_MULTIARCH
  OUTPUT_VARIABLE _multiarch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(_multiarch)
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/${_multiarch}/cmake)
endif()

# A static Qt links its platform and style plugins into every program. Debian's Qt 6.8 (Debian 13)
# switches the automatic inclusion of plugin packages off by default (Qt6GuiPlugins.cmake), which
# suits its shared Qt with plugins packaged apart; here it would leave vantrel.exe without the
# windows platform, and the program would stop at start with "no Qt platform plugin could be
# initialized".
set(QT_SKIP_AUTO_PLUGIN_INCLUSION OFF)
