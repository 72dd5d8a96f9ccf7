# The Windows packages, made with CPack from the same install rules: an NSIS installer
# (kelvane-setup-VERSION.exe) and a portable zip (kelvane-VERSION-win64.zip) of the same files.
# The program folder holds, in bin\, the programs, the Qt DLLs and plugins they load, and
# MinGW's runtime DLLs; the installer adds Start-menu entries for Kelvane and for a command
# prompt with kelvane-cli on its PATH, and an uninstaller.
#
# The programs packaged are those named below; a project that has other programs (the probe
# of tools/windows, standing in for ours) sets these before including this file.
set(KELVANE_WINDOWS_GUI kelvane CACHE STRING "Target of the dialog program in the Windows packages")
set(KELVANE_WINDOWS_CLI kelvane-cli CACHE STRING "Target of the command-line program in the Windows packages")
set(KELVANE_WINDOWS_OTHERS kelvane-sim CACHE STRING "Further program targets in the Windows packages")
if(NOT DEFINED KELVANE_WINDOWS_VERSION)
  set(KELVANE_WINDOWS_VERSION ${PROJECT_VERSION})
endif()
set(windows_packaging ${CMAKE_CURRENT_LIST_DIR})

foreach(program ${KELVANE_WINDOWS_GUI} ${KELVANE_WINDOWS_CLI} ${KELVANE_WINDOWS_OTHERS})
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION bin)
  endif()
endforeach()

# Qt's DLLs, and its plugins in the folders Qt looks for them beside the program: the native
# platform, the Windows style the dialog is drawn in. No image-format plugin: the icons are
# PNG, which Qt Gui reads itself.
foreach(module Core Gui Widgets)
  install(FILES $<TARGET_FILE:Qt6::${module}> DESTINATION bin)
endforeach()
foreach(plugin platforms:QWindowsIntegrationPlugin styles:QWindowsVistaStylePlugin)
  string(REPLACE ":" ";" plugin ${plugin})
  list(GET plugin 0 folder)
  list(GET plugin 1 name)
  set(location "")
  if(TARGET Qt6::${name})
    get_target_property(location Qt6::${name} LOCATION)
  endif()
  if(location AND EXISTS "${location}")
    install(FILES ${location} DESTINATION bin/${folder})
  else()
    message(WARNING "Qt for Windows has no ${name}: the Windows packages go without bin/${folder}")
  endif()
endforeach()

# MinGW's runtime: the C++ library, the unwinder and the POSIX threads the programs link to.
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                  OUTPUT_VARIABLE dll_path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${dll_path}" OR NOT EXISTS "${dll_path}")
    message(FATAL_ERROR "MinGW's ${dll} not found (${CMAKE_CXX_COMPILER} -print-file-name=${dll})")
  endif()
  install(FILES ${dll_path} DESTINATION bin)
endforeach()

configure_file(${windows_packaging}/copyright ${CMAKE_BINARY_DIR}/packaging/copyright.txt COPYONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/copyright.txt DESTINATION .)

set(CPACK_GENERATOR "NSIS;ZIP")
set(CPACK_PACKAGE_NAME Kelvane)
set(CPACK_PACKAGE_VERSION ${KELVANE_WINDOWS_VERSION})
set(CPACK_PACKAGE_VENDOR "Kelvane developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "firmware update and parameter batches for a PCS")
set(CPACK_PACKAGE_INSTALL_DIRECTORY Kelvane)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY Kelvane)
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_BINARY_DIR}/packaging/copyright.txt)
set(CPACK_STRIP_FILES ON)
# The installer and the zip are named apart (CPack would give both one name).
set(CPACK_PROJECT_CONFIG_FILE ${windows_packaging}/WindowsPackageNames.cmake)

# A 64-bit installer for 64-bit programs; it also runs under a Wine without 32-bit support.
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_PACKAGE_NAME Kelvane)
set(CPACK_NSIS_DISPLAY_NAME "Kelvane ${KELVANE_WINDOWS_VERSION}")
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_NSIS_UNINSTALL_NAME Uninstall)
# The icon: the installer's and the uninstaller's own (the programs carry it as a resource,
# cmake/WindowsResources.cmake), and the one Add/Remove Programs shows, the dialog's.
if(KELVANE_ICON_FILE)
  set(CPACK_NSIS_MUI_ICON ${KELVANE_ICON_FILE})
  set(CPACK_NSIS_MUI_UNIICON ${KELVANE_ICON_FILE})
endif()
set(CPACK_NSIS_INSTALLED_ICON_NAME "bin\\\\${KELVANE_WINDOWS_GUI}.exe")
# Start menu: the dialog (with the icon of its program), and a command prompt with the
# programs on its PATH, which shows kelvane-cli's help as it opens, with the icon of
# kelvane-cli. Both start in the folder of the user who opens them, where the dialog reads
# default.ini: the dialog's entry has %USERPROFILE% as its "Start in", which the shell expands
# as it starts the entry (an all-users entry serves every user: no folder known at install
# time will do). NSIS gives a shortcut $OUTDIR as its "Start in", and SetOutPath would create
# a folder of that name, so $OUTDIR is set directly for that one shortcut and then put back.
# (CPACK_PACKAGE_EXECUTABLES would make an entry that starts in the program folder.)
# cmd /k takes the rest of its line as the command, spaces in the folders included.
set(CPACK_NSIS_CREATE_ICONS_EXTRA
    "Push $OUTDIR
StrCpy $OUTDIR '%USERPROFILE%'
CreateShortCut '$SMPROGRAMS\\\\$STARTMENU_FOLDER\\\\Kelvane.lnk' '$INSTDIR\\\\bin\\\\${KELVANE_WINDOWS_GUI}.exe'
Pop $OUTDIR
CreateShortCut '$SMPROGRAMS\\\\$STARTMENU_FOLDER\\\\Kelvane command prompt.lnk' '$SYSDIR\\\\cmd.exe' '/k set PATH=$INSTDIR\\\\bin;%PATH%&& cd /d %USERPROFILE%&& ${KELVANE_WINDOWS_CLI} --help' '$INSTDIR\\\\bin\\\\${KELVANE_WINDOWS_CLI}.exe' 0")
# The installer keeps its folder under Software\VENDOR\Kelvane, which CPack's uninstaller
# removes just before the Start-menu entries; the vendor's key goes after them, once empty.
set(CPACK_NSIS_DELETE_ICONS_EXTRA "Delete '$SMPROGRAMS\\\\$MUI_TEMP\\\\Kelvane.lnk'
Delete '$SMPROGRAMS\\\\$MUI_TEMP\\\\Kelvane command prompt.lnk'
DeleteRegKey /ifempty SHCTX 'Software\\\\${CPACK_PACKAGE_VENDOR}'")
include(CPack)
