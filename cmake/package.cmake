# Installation and the Debian package. `cmake --install` puts the two
# programs, their man pages, the READMEs and the bash completion in place;
# `cpack -G DEB` in the build folder makes zovur_VERSION_ARCH.deb.
include(GNUInstallDirs)

# The pages in doc/ read as they are (man -l doc/zovur.1); the installed
# copies name the version in their footer, filled in here.
foreach(page zovur.1 zarn-sim.1)
  set(source ${CMAKE_SOURCE_DIR}/doc/${page})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  file(READ ${source} text)
  string(REGEX REPLACE "(\n\\.TH [^\n]*)\"zovur\"" "\\1\"zovur ${PROJECT_VERSION}\"" text "${text}")
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/doc/${page} CONTENT "${text}" @ONLY)
endforeach()

install(TARGETS zovur zarn-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_BINARY_DIR}/doc/zovur.1 ${CMAKE_BINARY_DIR}/doc/zarn-sim.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${CMAKE_SOURCE_DIR}/sim/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR}
        RENAME README.zarn-sim.md)
install(FILES ${CMAKE_SOURCE_DIR}/doc/zovur.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME zovur)

# Debian's copyright file in its machine-readable form, written from LICENSE
# so the licence text lives in one place: the holder from its copyright
# line, the text from the permission notice on, each line indented by one
# blank and each empty line a lone full stop.
set(debian_dir ${CMAKE_BINARY_DIR}/debian)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/LICENSE
             ${CMAKE_SOURCE_DIR}/cmake/debian/changelog)
file(READ ${CMAKE_SOURCE_DIR}/LICENSE licence)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" ignored "${licence}")
set(holder "${CMAKE_MATCH_1}")
string(FIND "${licence}" "Permission is hereby granted" notice)
string(SUBSTRING "${licence}" ${notice} -1 notice_text)
string(STRIP "${notice_text}" notice_text)
string(REPLACE "\n\n" "\n.\n" notice_text "${notice_text}")
string(REPLACE "\n" "\n " notice_text "${notice_text}")
file(WRITE ${debian_dir}/copyright
     "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
     "Upstream-Name: zovur\n"
     "\n"
     "Files: *\n"
     "Copyright: ${holder}\n"
     "License: Expat\n"
     " ${notice_text}\n")
configure_file(${CMAKE_SOURCE_DIR}/cmake/debian/changelog ${debian_dir}/changelog COPYONLY)
set(CPACK_ZOVUR_DEBIAN_DIR ${debian_dir})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zovur)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Zovur developers")
set(CPACK_PACKAGE_CONTACT "Zovur developers <zovur@zovur.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "serial terminal and download tool for Zarn controllers and Quel modules")
# CPack puts the summary first and indents each line of the rest.
set(CPACK_PACKAGE_DESCRIPTION
    "Zovur is a full-screen serial terminal for Zarn embedded controllers
(running Tamrind) and Quel I/O modules on an 80x25 text screen: program
and OS image downloads, auto-run, line command mode, a hex monitor and
two-window mode, each on its function or Alt key. It works
on serial devices, USB adapters and serial device servers, and brings a
simulated controller and Quel module (zarn-sim) for trying it out.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Packaged outside Debian's own sources: the upstream version and a package
# revision, whose changes go in cmake/debian/changelog.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Debian keeps man pages gzip-compressed; the staged tree is mended before
# it is packed.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/compress_man_pages.cmake
    ${CMAKE_SOURCE_DIR}/cmake/debian_docs.cmake)
include(CPack)
