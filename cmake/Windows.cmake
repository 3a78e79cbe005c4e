# The Windows side of the vantrel executable: a GUI program (no console window) whose resources
# carry the application icon MAINICON and the manifest (packaging/windows/vantrel.rc).
if(NOT WIN32)
  return()
endif()

target_sources(vantrel PRIVATE ${PROJECT_SOURCE_DIR}/packaging/windows/vantrel.rc)
# The resource compiler looks for vantrel.ico and vantrel.manifest next to the script; name the
# folder anyway, as not every resource compiler searches there.
set_source_files_properties(${PROJECT_SOURCE_DIR}/packaging/windows/vantrel.rc PROPERTIES
  INCLUDE_DIRECTORIES ${PROJECT_SOURCE_DIR}/packaging/windows
  OBJECT_DEPENDS "${PROJECT_SOURCE_DIR}/packaging/windows/vantrel.ico;${PROJECT_SOURCE_DIR}/packaging/windows/vantrel.manifest")
# Qt links its WinMain entry point for a WIN32_EXECUTABLE by itself, so main() stays as it is.
set_target_properties(vantrel PROPERTIES WIN32_EXECUTABLE ON)

# The manifest comes from the resource script, the same way for MSVC and MinGW. MSVC's linker
# would otherwise write a manifest of its own into resource 1 as well, and two manifests with the
# same id fail the link (CVT1100), so it is told not to. GNU ld writes no manifest; a MinGW
# toolchain that links a default manifest object lets ours, which comes first, win.
if(MSVC)
  target_link_options(vantrel PRIVATE /MANIFEST:NO)
endif()
