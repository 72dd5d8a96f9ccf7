# The programs' Windows resources: the icon, made at build time from the PNG icons of
# res/icons with ImageMagick (one .ico holding every size), and the version information.
# kelvane_windows_resources(TARGET "DESCRIPTION") gives a program both, through a .rc file
# compiled by MinGW's windres. The installer takes the same .ico (packaging/Windows.cmake).
enable_language(RC)
find_program(KELVANE_CONVERT convert REQUIRED DOC "ImageMagick's convert, which makes the Windows icon")

set(KELVANE_ICON_FILE ${CMAKE_BINARY_DIR}/res/kelvane.ico)
set(icon_sizes 16 24 32 48 64 128 256)
set(icon_pngs "")
foreach(size ${icon_sizes})
  list(APPEND icon_pngs ${PROJECT_SOURCE_DIR}/res/icons/icon-${size}.png)
endforeach()
# No time stamps in the PNG inside (the 256-pixel image): the same icons make the same file.
add_custom_command(OUTPUT ${KELVANE_ICON_FILE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/res
  COMMAND ${KELVANE_CONVERT} ${icon_pngs} -define png:exclude-chunks=date,time ${KELVANE_ICON_FILE}
  DEPENDS ${icon_pngs}
  COMMENT "Making the Windows icon kelvane.ico from res/icons"
  VERBATIM)
add_custom_target(kelvane_windows_icon DEPENDS ${KELVANE_ICON_FILE})

set(KELVANE_VERSION_COMMAS ${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH})
if(PROJECT_VERSION_TWEAK STREQUAL "")
  string(APPEND KELVANE_VERSION_COMMAS ",0")
else()
  string(APPEND KELVANE_VERSION_COMMAS ",${PROJECT_VERSION_TWEAK}")
endif()

function(kelvane_windows_resources target description)
  set(KELVANE_PROGRAM_NAME ${target})
  set(KELVANE_PROGRAM_DESCRIPTION ${description})
  set(rc ${CMAKE_BINARY_DIR}/res/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/res/windows/Program.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  set_source_files_properties(${rc} TARGET_DIRECTORY ${target} PROPERTIES OBJECT_DEPENDS ${KELVANE_ICON_FILE}
                                                                           SKIP_UNITY_BUILD_INCLUSION ON)
  add_dependencies(${target} kelvane_windows_icon)
endfunction()
