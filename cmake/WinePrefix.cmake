# Makes the Wine prefix that the Windows test programs run in (cmake -DWINE=<launcher>
# -DWINEPREFIX=<folder> -P WinePrefix.cmake). Run once before the tests, so that parallel test
# programs never race to create it. A prefix left half made by a stopped run is made anew.
if(NOT WINE OR NOT WINEPREFIX)
  message(FATAL_ERROR "usage: cmake -DWINE=<launcher> -DWINEPREFIX=<folder> -P ${CMAKE_SCRIPT_MODE_FILE}")
endif()

get_filename_component(_wine_dir ${WINE} DIRECTORY)
find_program(_wineserver NAMES wineserver64 wineserver PATHS ${_wine_dir} /usr/lib/wine REQUIRED)
# Mono and Gecko are not needed and would be offered for download.
set(_env WINEPREFIX=${WINEPREFIX} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=)

set(_ready ${WINEPREFIX}/.vantrel-ready)
if(NOT EXISTS ${_ready})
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
  message(STATUS "Wine prefix made: ${WINEPREFIX}")
endif()

# One Wine server for all the test programs, kept for 30 seconds after the last one ends: each
# would otherwise start a server and Wine's services of its own, for seconds each. A first
# program starts those services now. Both get no output of ours to hold open, or CTest would
# wait for them. Starting the server fails harmlessly when one for the prefix runs already.
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${_env} ${_wineserver} -p30
  INPUT_FILE /dev/null OUTPUT_FILE /dev/null ERROR_FILE /dev/null)
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${_env} ${WINE} cmd.exe /c exit
  INPUT_FILE /dev/null OUTPUT_FILE /dev/null ERROR_FILE /dev/null)
