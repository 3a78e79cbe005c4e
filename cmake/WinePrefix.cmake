# Makes the Wine prefix that the Windows test programs run in, and the X display that their
# windows go to (cmake -DWINE=<launcher> -DWINEPREFIX=<folder> [-DDISPLAY=:<n>] -P
# WinePrefix.cmake). Run once before the tests, so that parallel test programs never race to
# create them. A prefix left half made by a stopped run is made anew. With -DSTOP=ON it ends the
# Wine server and the display after the tests.
if(NOT WINE OR NOT WINEPREFIX)
  message(FATAL_ERROR "usage: cmake -DWINE=<launcher> -DWINEPREFIX=<folder> [-DDISPLAY=:<n>] [-DSTOP=ON] -P ${CMAKE_SCRIPT_MODE_FILE}")
endif()

get_filename_component(_wine_dir ${WINE} DIRECTORY)
find_program(_wineserver NAMES wineserver64 wineserver PATHS ${_wine_dir} /usr/lib/wine REQUIRED)
# Mono and Gecko are not needed and would be offered for download.
set(_env WINEPREFIX=${WINEPREFIX} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=)
if(DISPLAY)
  list(APPEND _env DISPLAY=${DISPLAY})
  string(SUBSTRING ${DISPLAY} 1 -1 _number)
  set(_lock /tmp/.X${_number}-lock)
endif()

if(STOP)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${_env} ${_wineserver} -k
    OUTPUT_QUIET ERROR_QUIET)
  if(DISPLAY AND EXISTS ${_lock})
    file(STRINGS ${_lock} _pid LIMIT_COUNT 1)
    string(STRIP "${_pid}" _pid)
    if(_pid)
      execute_process(COMMAND kill ${_pid} OUTPUT_QUIET ERROR_QUIET)
    endif()
  endif()
  return()
endif()

# The display: a screen large enough for the window at 144 dpi, kept across resets. A display
# left by an earlier run is used again while its server lives.
if(DISPLAY)
  set(_alive FALSE)
  if(EXISTS ${_lock})
    file(STRINGS ${_lock} _pid LIMIT_COUNT 1)
    string(STRIP "${_pid}" _pid)
    if(_pid AND EXISTS /proc/${_pid})
      set(_alive TRUE)
    endif()
  endif()
  if(NOT _alive)
    find_program(_xvfb Xvfb REQUIRED)
    file(REMOVE ${_lock} /tmp/.X11-unix/X${_number})
    execute_process(COMMAND sh -c "${_xvfb} ${DISPLAY} -screen 0 1920x1440x24 -nolisten tcp -noreset </dev/null >/dev/null 2>&1 &")
    foreach(_try RANGE 100)
      if(EXISTS /tmp/.X11-unix/X${_number})
        break()
      endif()
      execute_process(COMMAND sleep 0.1)
    endforeach()
    if(NOT EXISTS /tmp/.X11-unix/X${_number})
      message(FATAL_ERROR "Xvfb did not start on ${DISPLAY}")
    endif()
  endif()
endif()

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
  # Windows 10's message font, Segoe UI at 9 points, which Qt takes for the default font: Wine's
  # own, "MS Shell Dlg", is a substitute name that Qt does not find, so every button would fall
  # back to a serif face. The application maps Segoe UI to the faces nearest to it.
  string(CONCAT _message_font
    "f4ffffff000000000000000000000000" "90010000" "0000000000000022"
    "5300650067006f0065002000550049")
  string(LENGTH ${_message_font} _length)
  math(EXPR _padding "184 - ${_length}")
  string(REPEAT 0 ${_padding} _zeros)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${_env} ${WINE} reg add
      "HKCU\\Control Panel\\Desktop\\WindowMetrics" /v MessageFont /t REG_BINARY
      /d ${_message_font}${_zeros} /f
    OUTPUT_QUIET RESULT_VARIABLE _result)
  if(NOT _result EQUAL 0)
    message(FATAL_ERROR "setting the prefix's message font failed (${_result})")
  endif()
  # wineboot returns before the server has written the registry; wait until it has.
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${_env} ${_wineserver} -w)
  file(TOUCH ${_ready})
  message(STATUS "Wine prefix made: ${WINEPREFIX}")
endif()

# The local machine's administrative share of drive C, "\\localhost\C$", as Windows gives it
# to an administrator. Wine has no network shares, but takes a network path "\\server\share\..."
# to the folder that dosdevices/unc/server/share names; the Windows file layer's tests open
# network paths through this one.
file(MAKE_DIRECTORY ${WINEPREFIX}/dosdevices/unc/localhost)
file(CREATE_LINK ../../../drive_c ${WINEPREFIX}/dosdevices/unc/localhost/c$ SYMBOLIC)

# One Wine server for all the test programs, kept for 30 seconds after the last one ends: each
# would otherwise start a server and Wine's services of its own, for seconds each. A first
# program starts those services now. Both get no output of ours to hold open, or CTest would
# wait for them. Starting the server fails harmlessly when one for the prefix runs already.
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${_env} ${_wineserver} -p30
  INPUT_FILE /dev/null OUTPUT_FILE /dev/null ERROR_FILE /dev/null)
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${_env} ${WINE} cmd.exe /c exit
  INPUT_FILE /dev/null OUTPUT_FILE /dev/null ERROR_FILE /dev/null)
