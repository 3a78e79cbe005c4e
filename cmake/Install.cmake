# Installing Vantrel as a desktop program: the executable, its menu entry, its icon in every size
# we draw, its software-centre description, its manual page, copyright and changelog; and packing
# that into a .deb with CPack (cpack in the build folder). On Windows: one folder with the
# executable, the licence and a read-me, packed by cpack into a ZIP, and the target msi, the
# Windows Installer package. The Windows executable's own settings are in Windows.cmake.
include(GNUInstallDirs)

set(VANTREL_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
# The icon sizes that tools/draw_images.sh draws into src/app/images.
set(VANTREL_ICON_SIZES 16 32 48 64 128 256)

# Folders that the install creates get 755 whatever the umask: lintian warns of a group-writable
# folder in a .deb. CPack takes this over for its staging tree.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# A Windows program keeps its files in one folder of its own, the executable at the top.
if(WIN32)
  set(VANTREL_INSTALL_BINDIR .)
else()
  set(VANTREL_INSTALL_BINDIR ${CMAKE_INSTALL_BINDIR})
endif()
install(TARGETS vantrel RUNTIME DESTINATION ${VANTREL_INSTALL_BINDIR})

# The freedesktop.org side: menus find the .desktop entry, which names the icon "vantrel" in the
# hicolor theme; software centres read the metainfo.
if(UNIX AND NOT APPLE)
  install(FILES ${VANTREL_PACKAGING_DIR}/vantrel.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  foreach(size IN LISTS VANTREL_ICON_SIZES)
    install(FILES ${PROJECT_SOURCE_DIR}/src/app/images/vantrel_${size}.png
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
      RENAME vantrel.png)
  endforeach()
  install(FILES ${VANTREL_PACKAGING_DIR}/vantrel.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  install(FILES ${VANTREL_PACKAGING_DIR}/io.github.vantrel.Vantrel.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  # AppStream 1.0 and later warn that the metainfo names no homepage, and lintian passes that on;
  # there is none to name. A .deb built where that is so tells lintian (CPACK_INSTALL_CMAKE_PROJECTS
  # below: only the .deb carries it). Older releases' lintian knows no such tag and would call the
  # override an error, so their .deb has none.
  find_program(VANTREL_APPSTREAMCLI appstreamcli)
  if(VANTREL_APPSTREAMCLI)
    execute_process(COMMAND ${VANTREL_APPSTREAMCLI} --version
      OUTPUT_VARIABLE _appstream_version ERROR_QUIET)
    string(REGEX MATCH "[0-9]+\\.[0-9.]+" _appstream_version "${_appstream_version}")
    if(_appstream_version VERSION_GREATER_EQUAL 1.0)
      install(FILES ${VANTREL_PACKAGING_DIR}/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME vantrel
        COMPONENT debian EXCLUDE_FROM_ALL)
    endif()
  endif()

  # The manual page and the changelog are installed as Debian ships them: compressed with
  # gzip -9n, which leaves out the file's name and time so that the same source always gives
  # the same bytes. man reads the compressed page as it is. The licence goes into the
  # machine-readable copyright file, which holds the text of LICENSE.
  find_program(VANTREL_GZIP gzip REQUIRED)
  set(compressed_dir ${CMAKE_CURRENT_BINARY_DIR}/compressed)
  set(compressed_files)
  foreach(doc IN ITEMS vantrel.1 changelog)
    set(doc_gz ${compressed_dir}/${doc}.gz)
    add_custom_command(OUTPUT ${doc_gz}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${compressed_dir}
      COMMAND ${CMAKE_COMMAND} -E copy ${VANTREL_PACKAGING_DIR}/${doc} ${compressed_dir}/${doc}
      COMMAND ${VANTREL_GZIP} -9nf ${compressed_dir}/${doc}
      DEPENDS ${VANTREL_PACKAGING_DIR}/${doc}
      COMMENT "Compressing ${doc}"
      VERBATIM)
    list(APPEND compressed_files ${doc_gz})
  endforeach()
  add_custom_target(vantrel_compressed_docs ALL DEPENDS ${compressed_files})
  install(FILES ${compressed_dir}/vantrel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${VANTREL_PACKAGING_DIR}/copyright ${compressed_dir}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DOCDIR})
elseif(WIN32)
  # The licence and the read-me as .txt with CR LF line ends, so that a double click opens them
  # in Notepad, which showed LF-only text as one long line before Windows 10 1809. The read-me
  # names the version.
  set(windows_docs ${CMAKE_CURRENT_BINARY_DIR}/windows)
  configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${windows_docs}/LICENSE.txt
    @ONLY NEWLINE_STYLE CRLF)
  configure_file(${VANTREL_PACKAGING_DIR}/windows/README.txt ${windows_docs}/README.txt
    @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${windows_docs}/LICENSE.txt ${windows_docs}/README.txt DESTINATION .)

  # The Windows Installer package, made by wixl (msitools) from packaging/windows/vantrel.wxs
  # over a stripped install of this build: cmake --build <build> --target msi writes
  # vantrel-<version>-win64.msi into the build folder.
  find_program(VANTREL_WIXL wixl DOC "wixl (Debian's wixl, of msitools), which makes the .msi")
  if(VANTREL_WIXL)
    set(VANTREL_MSI ${CMAKE_BINARY_DIR}/vantrel-${PROJECT_VERSION}-win64.msi)
    add_custom_target(msi
      COMMAND ${CMAKE_COMMAND} -DWIXL=${VANTREL_WIXL} -DBUILD_DIR=${CMAKE_BINARY_DIR}
        -DSTAGE_DIR=${CMAKE_BINARY_DIR}/msi-stage -DVERSION=${PROJECT_VERSION}
        -DOUTPUT=${VANTREL_MSI} -P ${PROJECT_SOURCE_DIR}/cmake/WindowsInstaller.cmake
      DEPENDS vantrel
      COMMENT "Making vantrel-${PROJECT_VERSION}-win64.msi"
      VERBATIM)
  else()
    message(STATUS "No wixl found: no target msi (tools/deps.sh installs wixl)")
  endif()
endif()

# The .deb: cpack --config CPackConfig.cmake in a release build folder writes
# vantrel_<version>_<arch>.deb. Its library dependencies come from dpkg-shlibdeps (dpkg-dev).
set(CPACK_PACKAGE_NAME vantrel)
set(CPACK_PACKAGE_VENDOR "Vantrel developers")
set(CPACK_PACKAGE_CONTACT "Vantrel developers <dev@vantrel.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "reads a list of names from a text file, sorts it, shows it")
set(CPACK_PACKAGE_DESCRIPTION
  "Vantrel is a small desktop program with one window. It reads a plain text\n\
file (UTF-8, or UTF-16 with a byte-order mark) and shows its lines; the first\n\
ten lines become the entries of a table, which it sorts by byte order and\n\
shows in a second list.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
if(NOT CPACK_GENERATOR)
  if(WIN32)
    set(CPACK_GENERATOR ZIP)
  else()
    set(CPACK_GENERATOR DEB)
  endif()
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's own texts (the open-file dialog's) in the user's language.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-translations-l10n)
# One package of everything that a plain install installs, and the files only a .deb has.
if(UNIX AND NOT APPLE)
  set(CPACK_INSTALL_CMAKE_PROJECTS
    "${CMAKE_BINARY_DIR};${PROJECT_NAME};ALL;/;${CMAKE_BINARY_DIR};${PROJECT_NAME};debian;/")
endif()

include(CPack)
