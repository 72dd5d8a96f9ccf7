# Read by CPack once for each generator of packaging/Windows.cmake: the installer and the
# portable zip get names of their own.
if(CPACK_GENERATOR STREQUAL "NSIS")
  set(CPACK_PACKAGE_FILE_NAME "kelvane-setup-${CPACK_PACKAGE_VERSION}")
elseif(CPACK_GENERATOR STREQUAL "ZIP")
  set(CPACK_PACKAGE_FILE_NAME "kelvane-${CPACK_PACKAGE_VERSION}-win64")
endif()
