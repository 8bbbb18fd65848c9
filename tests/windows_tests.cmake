# The tests of the Windows build, run under wine (the toolchain's emulator):
# the virtual PC, the program's parts and the simulators as in the POSIX
# build, and the Win32 host bridges (tests/win32). Tests that drive the
# POSIX binaries in tmux or on ptys are left to the POSIX build.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(ZOVUR_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources to build with the cross compiler")
if(NOT EXISTS ${ZOVUR_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest sources not found in ${ZOVUR_GOOGLETEST_SOURCE}: install googletest")
endif()
add_subdirectory(${ZOVUR_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
include(GoogleTest)

# A wine prefix of the build's own, made once before any test runs.
if(DEFINED ZOVUR_WINEPREFIX AND NOT EXISTS ${ZOVUR_WINEPREFIX}/system.reg)
  message(STATUS "Creating the wine prefix ${ZOVUR_WINEPREFIX}")
  execute_process(COMMAND env WINEPREFIX=${ZOVUR_WINEPREFIX} WINEDEBUG=-all wineboot -i
                  RESULT_VARIABLE wineboot_result OUTPUT_QUIET ERROR_QUIET)
  execute_process(COMMAND env WINEPREFIX=${ZOVUR_WINEPREFIX} wineserver -w)
  if(NOT wineboot_result EQUAL 0)
    message(FATAL_ERROR "wineboot could not create ${ZOVUR_WINEPREFIX}: install wine and wine64")
  endif()
endif()

# POSIX behaviour that Windows has no form of: FIFOs, file modes, advisory
# locks, symbolic links, the error a directory in the way gives, and names
# with a drive letter, which are real paths there.
set(POSIX_ONLY_TESTS
    FilesTest.FailedCommitSaysWhyAndKeepsWhatWasThere
    FilesTest.ReplacementKeepsThePermissionsOfTheOldFile
    FilesTest.AFifoIsRefusedWithoutWaitingForAWriter
    Names/NameTest.InfoBlockNamesTheBaseName/DriveAndDirectory
    Names/NameTest.InfoBlockNamesTheBaseName/DriveOnly
    LoaderTest.PlantedLinkInPlaceOfTheWorkFileIsNotFollowed
    LeftBehindTest.ATemporaryStillLockedAFolderAndALinkAreKept)
list(JOIN POSIX_ONLY_TESTS ":" posix_only_filter)

set(TESTS_DIR ${CMAKE_SOURCE_DIR}/tests)
# The test machine and the scripted peers; the other fixtures drive POSIX
# programs and ptys.
set(SUPPORT_SOURCES ${TESTS_DIR}/support/test_machine.cpp ${TESTS_DIR}/support/scripted_peer.cpp
                    ${TESTS_DIR}/support/case_name.cpp)
add_library(zovur_test_support STATIC ${SUPPORT_SOURCES})
target_link_libraries(zovur_test_support PUBLIC zovur_core zovur_sim zovur_platform
                      GTest::gtest Threads::Threads)

foreach(name platform spine settings transfer modes twowin sim script batch win32)
  file(GLOB sources CONFIGURE_DEPENDS ${TESTS_DIR}/${name}/*_test.cpp ${TESTS_DIR}/${name}/*_wintest.cpp)
  list(FILTER sources EXCLUDE REGEX "(_e2e_test|/zarn_sim_test)\\.cpp$")
  # Opens its line through the line factory of app/, not built here yet.
  list(FILTER sources EXCLUDE REGEX "/paced_line_test\\.cpp$")
  # POSIX fixtures: a file no ordinary user may read, tmux's scratch folders,
  # the programs on ptys (wine_batch_e2e.py runs zovur.exe's batch commands).
  list(FILTER sources EXCLUDE REGEX "/batch_(files|run|examples)_test\\.cpp$")
  if(NOT sources)
    continue()
  endif()
  add_executable(${name}_tests ${sources})
  target_compile_options(${name}_tests PRIVATE "SHELL:-include ${TESTS_DIR}/win32_test_shim.h")
  target_link_libraries(${name}_tests PRIVATE zovur_test_support zovur_app GTest::gtest_main)
  gtest_discover_tests(${name}_tests
                       WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests
                       PROPERTIES ENVIRONMENT "ZOVUR_BUILD_DIR=${CMAKE_BINARY_DIR};ZOVUR_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
                       TEST_FILTER "-${posix_only_filter}"
                       NO_PRETTY_VALUES
                       DISCOVERY_TIMEOUT 120)
endforeach()
# The host's portable parts whose system library differs: the patterns of
# the highlights and alerts use the C++ library's regular expressions,
# which must read them as on Linux.
add_executable(host_portable_tests ${TESTS_DIR}/host/watch_patterns_test.cpp)
target_compile_options(host_portable_tests PRIVATE "SHELL:-include ${TESTS_DIR}/win32_test_shim.h")
target_link_libraries(host_portable_tests PRIVATE zovur_test_support zovur_app GTest::gtest_main)
gtest_discover_tests(host_portable_tests
                     WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests
                     NO_PRETTY_VALUES
                     DISCOVERY_TIMEOUT 120)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/tests)

# zovur.exe end to end under wine, in tmux, with COM5 on a pty.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
add_test(NAME WineEndToEnd
         COMMAND ${Python3_EXECUTABLE} ${TESTS_DIR}/win32/wine_e2e.py ${CMAKE_BINARY_DIR} ${ZOVUR_WINEPREFIX})
set_tests_properties(WineEndToEnd PROPERTIES TIMEOUT 180)

# The console's layout and marks under wine: 80x24, grown, and after Alt+X;
# the helper grows the console as a user would (wine's does not follow tmux).
add_executable(console_resize ${TESTS_DIR}/win32/tools/console_resize.cpp)
add_test(NAME WineConsoleLayout
         COMMAND ${Python3_EXECUTABLE} ${TESTS_DIR}/win32/wine_console_e2e.py ${CMAKE_BINARY_DIR} ${ZOVUR_WINEPREFIX})
set_tests_properties(WineConsoleLayout PROPERTIES TIMEOUT 180)

# zovur.exe load and osupdate under wine against zarn-sim.exe on TCP.
add_test(NAME WineBatchCommands
         COMMAND ${Python3_EXECUTABLE} ${TESTS_DIR}/win32/wine_batch_e2e.py ${CMAKE_BINARY_DIR} ${ZOVUR_WINEPREFIX})
set_tests_properties(WineBatchCommands PROPERTIES TIMEOUT 180)

# The zip for Windows users, made by cpack and unpacked.
add_test(NAME WinePackageZip
         COMMAND ${Python3_EXECUTABLE} ${TESTS_DIR}/win32/package_zip_test.py ${CMAKE_BINARY_DIR}
                 ${CMAKE_CPACK_COMMAND} ${PROJECT_VERSION} ${ZOVUR_WINEPREFIX})
set_tests_properties(WinePackageZip PROPERTIES TIMEOUT 180)

# A shared line of zovur.exe, its clients on this side of wine's sockets.
add_test(NAME WineShareEndToEnd
         COMMAND ${Python3_EXECUTABLE} ${TESTS_DIR}/win32/wine_share_e2e.py ${CMAKE_BINARY_DIR} ${ZOVUR_WINEPREFIX})
set_tests_properties(WineShareEndToEnd PROPERTIES TIMEOUT 180)

# The programs end to end each start wine processes of their own and wait
# for what they draw with a deadline: one at a time, so that one of them
# starting a process per line does not starve another's console of CPU.
set_tests_properties(WineEndToEnd WineConsoleLayout WineBatchCommands WinePackageZip WineShareEndToEnd
                     PROPERTIES RESOURCE_LOCK wine_end_to_end)
