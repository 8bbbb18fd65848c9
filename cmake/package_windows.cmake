# The Windows programs for Windows users: `cpack` in the Windows build folder
# makes zovur-VERSION-win64.zip, which unpacks to one folder holding
# zovur.exe, zarn-sim.exe, the READMEs and the licence (each program one
# self-contained .exe, nothing to install).
install(TARGETS zovur zarn-sim RUNTIME DESTINATION .)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION .)
install(FILES ${CMAKE_SOURCE_DIR}/sim/README.md DESTINATION . RENAME README.zarn-sim.md)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME zovur)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Zovur developers")
set(CPACK_PACKAGE_FILE_NAME zovur-${PROJECT_VERSION}-win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
