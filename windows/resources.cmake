# The Windows program's resources (icon, version information, manifest) and the
# link settings that make the release file small and the same on every build.
# Included from the top-level CMakeLists.txt for the Windows build only.
enable_language(RC)

find_program(RSVG_CONVERT rsvg-convert REQUIRED)
find_program(ICOTOOL icotool REQUIRED)

set(TILLSHEET_ICON_SIZES 16 24 32 48 256)
set(TILLSHEET_ICO ${CMAKE_BINARY_DIR}/tillsheet.ico)
set(icon_pngs "")
foreach(size ${TILLSHEET_ICON_SIZES})
  set(png ${CMAKE_BINARY_DIR}/icon/tillsheet-${size}.png)
  add_custom_command(
    OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icon
    COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${CMAKE_SOURCE_DIR}/page/icon.svg
    DEPENDS ${CMAKE_SOURCE_DIR}/page/icon.svg VERBATIM)
  # The largest image is kept as PNG inside the icon file, as Windows expects.
  if(size EQUAL 256)
    list(APPEND icon_args --raw=${png})
  else()
    list(APPEND icon_args ${png})
  endif()
  list(APPEND icon_pngs ${png})
endforeach()
add_custom_command(
  OUTPUT ${TILLSHEET_ICO}
  COMMAND ${ICOTOOL} -c -o ${TILLSHEET_ICO} ${icon_args}
  DEPENDS ${icon_pngs}
  COMMENT "Making the program icon" VERBATIM)

# Four-part numbers for VERSIONINFO and the manifest.
set(TILLSHEET_VERSION_QUAD "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
set(TILLSHEET_VERSION_DOTTED "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
set(TILLSHEET_MANIFEST ${CMAKE_BINARY_DIR}/tillsheet.manifest)
configure_file(${CMAKE_SOURCE_DIR}/windows/tillsheet.manifest.in ${TILLSHEET_MANIFEST} @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/windows/tillsheet.rc.in ${CMAKE_BINARY_DIR}/tillsheet.rc @ONLY)
set_source_files_properties(${CMAKE_BINARY_DIR}/tillsheet.rc PROPERTIES
  OBJECT_DEPENDS "${TILLSHEET_ICO};${TILLSHEET_MANIFEST}")
target_sources(tillsheet PRIVATE ${CMAKE_BINARY_DIR}/tillsheet.rc)

# Two builds of one commit give the same bytes: no link time stamp, no build
# folder in the file names the compiler keeps, no symbols.
set(no_build_paths -ffile-prefix-map=${CMAKE_SOURCE_DIR}/=./ -ffile-prefix-map=${CMAKE_BINARY_DIR}/=./)
target_compile_options(tillsheet_core PRIVATE ${no_build_paths})
target_compile_options(tillsheet PRIVATE ${no_build_paths})
target_link_options(tillsheet PRIVATE -Wl,--no-insert-timestamp $<$<NOT:$<CONFIG:Debug>>:-s>)
