# What is installed beside the programs (menu entry, icons, AppStream data, documents, manual
# pages, bash completion), and the Debian package made of it with CPack (tools/package.sh).
# kelvane-cli is taken in whenever a target of that name exists.
include(GNUInstallDirs)

set(KELVANE_APP_ID org.kelvane.Kelvane)
set(KELVANE_MAINTAINER "Kelvane developers <kelvane@example.org>" CACHE STRING "Maintainer of the Debian package")
set(packaging ${CMAKE_CURRENT_LIST_DIR})
set(packaging_out ${CMAKE_BINARY_DIR}/packaging)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(TARGET kelvane-cli)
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

# Manual pages, written by hand: packaging/man/NAME.1.in becomes man1/NAME.1.gz. A page takes
# @VERSION@, and the kelvane-cli pages the shared sections @CLI_GLOBAL@ (global options,
# progress), @CLI_EXIT@ (exit status of the commands that reach a PCS) and @CLI_COMMON@
# (environment, files). A new page is a new file there.
file(GLOB manual_pages CONFIGURE_DEPENDS ${packaging}/man/*.1.in)
set(VERSION ${PROJECT_VERSION})
file(READ ${packaging}/man/cli-global.roff CLI_GLOBAL)
file(READ ${packaging}/man/cli-exit.roff CLI_EXIT)
file(READ ${packaging}/man/cli-common.roff CLI_COMMON)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${packaging}/man/cli-global.roff ${packaging}/man/cli-exit.roff ${packaging}/man/cli-common.roff)
foreach(source ${manual_pages})
  get_filename_component(page ${source} NAME_WLE)
  configure_file(${source} ${packaging_out}/man/${page} @ONLY)
  add_custom_command(OUTPUT ${packaging_out}/man/${page}.gz
    COMMAND gzip -9nkf ${packaging_out}/man/${page}
    DEPENDS ${packaging_out}/man/${page} VERBATIM)
  list(APPEND compressed ${packaging_out}/man/${page}.gz)
  install(FILES ${packaging_out}/man/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

# Bash completion, where bash-completion looks for a command's completion when it is first used,
# and a loader in the folder that bash-completion reads as a shell starts (a configuration file
# of the package, as everything under /etc).
install(FILES ${packaging}/completion/kelvane-cli ${packaging}/completion/kelvane-sim
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${packaging}/completion/kelvane.etc DESTINATION /etc/bash_completion.d RENAME kelvane)
file(WRITE ${packaging_out}/conffiles "/etc/bash_completion.d/kelvane\n")
# lintian takes that folder for an obsolete place; the loader is there on purpose.
install(FILES ${packaging}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME kelvane)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${packaging_out}/conffiles)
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
