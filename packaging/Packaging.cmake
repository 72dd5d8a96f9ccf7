# What is installed beside the programs (menu entry, icons, AppStream data, documents, and with
# KELVANE_PACKAGE the manual pages made by help2man), and the Debian package made of it with
# CPack (tools/package.sh). kelvane-cli is taken in whenever a target of that name exists.
include(GNUInstallDirs)

option(KELVANE_PACKAGE "Make the manual pages (needs help2man) for installing and packaging" OFF)
set(KELVANE_APP_ID org.kelvane.Kelvane)
set(KELVANE_MAINTAINER "Kelvane developers <kelvane@example.org>" CACHE STRING "Maintainer of the Debian package")
set(packaging ${CMAKE_CURRENT_LIST_DIR})
set(packaging_out ${CMAKE_BINARY_DIR}/packaging)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Program and the one-line description of its manual page.
set(KELVANE_PROGRAMS kelvane kelvane-sim)
set(kelvane_manual_name "TMV5-45h firmware update tool for power conversion systems")
set(kelvane-sim_manual_name "PCS and HMI panel simulator for trying the Kelvane tool")
if(TARGET kelvane-cli)
  list(APPEND KELVANE_PROGRAMS kelvane-cli)
  set(kelvane-cli_manual_name "command-line form of the Kelvane tool")
  install(TARGETS kelvane-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(FILES ${packaging}/${KELVANE_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${packaging}/${KELVANE_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size 16 24 32 48 64 128 256)
  install(FILES ${CMAKE_SOURCE_DIR}/res/icons/icon-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME ${KELVANE_APP_ID}.png)
endforeach()

# Documents and manual pages are compressed as Debian wants them: most compression, no name
# or time stamp inside.
set(compressed ${packaging_out}/changelog.gz)
configure_file(${packaging}/changelog ${packaging_out}/changelog @ONLY)
add_custom_command(OUTPUT ${packaging_out}/changelog.gz
  COMMAND gzip -9nkf ${packaging_out}/changelog
  DEPENDS ${packaging}/changelog VERBATIM)
set(docdir ${CMAKE_INSTALL_DATADIR}/doc/kelvane)
install(FILES ${packaging}/copyright ${packaging_out}/changelog.gz DESTINATION ${docdir})

if(KELVANE_PACKAGE)
  find_program(HELP2MAN help2man REQUIRED)
  foreach(program ${KELVANE_PROGRAMS})
    set(page ${packaging_out}/${program}.1)
    add_custom_command(OUTPUT ${page}.gz
      COMMAND ${HELP2MAN} --no-info --no-discard-stderr --version-string=${PROJECT_VERSION}
              --name=${${program}_manual_name} --output=${page} $<TARGET_FILE:${program}>
      COMMAND gzip -9nf ${page}
      DEPENDS ${program} VERBATIM)
    list(APPEND compressed ${page}.gz)
    install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endforeach()
endif()
add_custom_target(kelvane_packaging_files ALL DEPENDS ${compressed})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Kelvane developers")
set(CPACK_PACKAGE_CONTACT "${KELVANE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "firmware update and parameter batches for a PCS")
set(CPACK_PACKAGE_DESCRIPTION "Kelvane is the TMV5-45h firmware update tool: one dialog with which a
service technician of a power conversion system (PCS) updates its firmware
(unlock message, update server, firmware stream) and writes batches of its
parameters with Modbus TCP register writes read from default.ini in the
current folder. kelvane-cli does both without a window, for scripts, test
benches and many PCS at once. kelvane-sim plays a PCS and its HMI panel for
trying the tool without a device.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS fonts-wqy-microhei)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
