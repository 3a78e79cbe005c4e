# One INTERFACE target that every target of ours links: language level, warnings, sanitizers.
add_library(vantrel_options INTERFACE)
target_compile_features(vantrel_options INTERFACE cxx_std_20)

if(MSVC)
  target_compile_options(vantrel_options INTERFACE /W4 /utf-8 $<$<BOOL:${VANTREL_WERROR}>:/WX>)
else()
  target_compile_options(vantrel_options INTERFACE
    -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow
    $<$<BOOL:${VANTREL_WERROR}>:-Werror>)
endif()

# The hardening that Debian builds its packages with: checked buffer functions in optimised
# builds, and a read-only relocation table bound at start-up.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT VANTREL_SANITIZE AND NOT VANTREL_SANITIZE_THREAD
   AND NOT VANTREL_BUILD_FUZZ)
  target_compile_options(vantrel_options INTERFACE
    $<$<CONFIG:Release>:-D_FORTIFY_SOURCE=2> -fstack-protector-strong)
  target_link_options(vantrel_options INTERFACE -Wl,-z,relro,-z,now)
endif()

if(VANTREL_SANITIZE)
  target_compile_options(vantrel_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(vantrel_options INTERFACE -fsanitize=address,undefined)
endif()

# ThreadSanitizer sees the accesses of the code built with it: ours. Qt is not, so its own
# locks are seen only where they end in the C library's (pthread) calls, which it intercepts.
if(VANTREL_SANITIZE_THREAD)
  target_compile_options(vantrel_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(vantrel_options INTERFACE -fsanitize=thread)
endif()

# The fuzz targets steer by the coverage of the code they call, so everything they link is built
# with the fuzzer's instrumentation and the sanitizers; only the targets themselves link libFuzzer.
if(VANTREL_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "VANTREL_BUILD_FUZZ needs clang (CMAKE_CXX_COMPILER=clang++)")
  endif()
  # -UNDEBUG keeps the asserts, which the fuzzer can then trip too.
  target_compile_options(vantrel_options INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
    -fno-omit-frame-pointer -UNDEBUG)
  target_link_options(vantrel_options INTERFACE -fsanitize=address,undefined)
endif()

# Qt-side targets also get these: no implicit conversions from char* to QString.
add_library(vantrel_qt_options INTERFACE)
target_link_libraries(vantrel_qt_options INTERFACE vantrel_options)
target_compile_definitions(vantrel_qt_options INTERFACE
  QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_CAST_FROM_BYTEARRAY QT_NO_URL_CAST_FROM_STRING
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT QT_NO_KEYWORDS)
