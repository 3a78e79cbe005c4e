# Makes the Wine prefix that the Windows test programs run in (cmake -DWINE=<launcher>
# -DWINEPREFIX=<folder> -P WinePrefix.cmake). Run once before the tests, so that parallel test
# programs never race to create it. A prefix left half made by a stopped run is made anew.
if(NOT WINE OR NOT WINEPREFIX)
  message(FATAL_ERROR "usage: cmake -DWINE=<launcher> -DWINEPREFIX=<folder> -P ${CMAKE_SCRIPT_MODE_FILE}")
endif()

set(_ready ${WINEPREFIX}/.vantrel-ready)
if(EXISTS ${_ready})
  return()
endif()

get_filename_component(_wine_dir ${WINE} DIRECTORY)
find_program(_wineserver NAMES wineserver64 wineserver PATHS ${_wine_dir} /usr/lib/wine REQUIRED)

# Mono and Gecko are not needed and would be offered for download.
set(_env WINEPREFIX=${WINEPREFIX} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=)
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${_env} ${_wineserver} -k
  OUTPUT_QUIET ERROR_QUIET)
file(REMOVE_RECURSE ${WINEPREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${_env} ${WINE} wineboot --init
  RESULT_VARIABLE _result)
if(NOT _result EQUAL 0)
  message(FATAL_ERROR "wineboot --init failed (${_result})")
endif()
# wineboot returns before the server has written the registry; wait until it has.
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${_env} ${_wineserver} -w)
file(TOUCH ${_ready})
message(STATUS "Wine prefix ready: ${WINEPREFIX}")
