# Makes the Windows Installer package of a Windows build (cmake -DWIXL=<wixl> -DBUILD_DIR=<build>
# -DSTAGE_DIR=<folder> -DVERSION=<x.y.z> -DOUTPUT=<file.msi> -P WindowsInstaller.cmake): installs
# the build, stripped, into STAGE_DIR and packs that folder with wixl by
# packaging/windows/vantrel.wxs.
# The target msi runs it; the packaging test runs it too, for a second version to upgrade to.
foreach(var IN ITEMS WIXL BUILD_DIR STAGE_DIR VERSION OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "usage: cmake -DWIXL=<wixl> -DBUILD_DIR=<build> -DSTAGE_DIR=<folder> "
      "-DVERSION=<x.y.z> -DOUTPUT=<file.msi> -P ${CMAKE_SCRIPT_MODE_FILE}")
  endif()
endforeach()
# Windows Installer compares versions as major.minor.build, at most 255.255.65535.
if(NOT VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$"
    OR CMAKE_MATCH_1 GREATER 255 OR CMAKE_MATCH_2 GREATER 255 OR CMAKE_MATCH_3 GREATER 65535)
  message(FATAL_ERROR "${VERSION} is no Windows Installer version (at most 255.255.65535)")
endif()

file(REMOVE_RECURSE ${STAGE_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${STAGE_DIR} --strip
  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)

# Each version is a product of its own, so a newer one replaces an older one as a major upgrade.
# Its ProductCode is derived from the version, so that building the same version again gives
# the same product, which Windows then does not install twice.
string(UUID product_code NAMESPACE CEC4FB98-6344-4CFC-8377-20AB05C47686
  NAME "vantrel ${VERSION}" TYPE SHA1 UPPER)

# wixl refuses absolute paths in Source and looks a relative one up in the current folder and in
# the folder of the .wxs, so it runs in the staging folder; the icon lies next to the .wxs.
get_filename_component(wxs ${CMAKE_CURRENT_LIST_DIR}/../packaging/windows/vantrel.wxs ABSOLUTE)
get_filename_component(output ${OUTPUT} ABSOLUTE)
file(REMOVE ${output})
execute_process(COMMAND ${WIXL} --arch x64 -D Version=${VERSION} -D ProductCode=${product_code}
    --output ${output} ${wxs}
  WORKING_DIRECTORY ${STAGE_DIR}
  COMMAND_ERROR_IS_FATAL ANY)
