# The Windows build (cross-built with cmake/mingw-w64-x86_64.cmake): the same
# virtual PC, program and simulators, with the Win32 host bridges and entry
# points in place of the POSIX ones.
add_compile_options("SHELL:-include ${CMAKE_SOURCE_DIR}/platform/win32/posix_shim.h")
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE _WIN32_WINNT=0x0601)
# Linked into every program: files opened in binary mode, and rename() that
# replaces the target as POSIX's does (the settings file is replaced by
# renaming its finished copy over it).
add_library(zovur_win32_crt OBJECT platform/win32/binary_files.cpp platform/win32/rename.cpp)
link_libraries(zovur_win32_crt)
add_link_options(-Wl,--wrap=rename)
find_package(Threads REQUIRED)

include(cmake/libraries.cmake)

# The host bridges: the portable ones of platform/host and the Win32 ones.
zovur_sources(HOST_WIN32_SOURCES platform/host/win32)
set(HOST_SOURCES ${HOST_WIN32_SOURCES})
foreach(file cp437 command_line key_decoder key_route host_pass host_command screen_capture
             session_log session_logs logged_line help_overlay host_overlay
             history_view screen_history scrollback pc_windows
             rfc2217_line telnet_codec com_port_commands)
  list(APPEND HOST_SOURCES ${CMAKE_SOURCE_DIR}/platform/host/${file}.cpp)
endforeach()
add_library(zovur_host STATIC ${HOST_SOURCES})
target_link_libraries(zovur_host PUBLIC zovur_platform ws2_32 Threads::Threads)

if(EXISTS ${CMAKE_SOURCE_DIR}/app/win32/main.cpp)
  # The line factory, the terminal's main, its shared features and BREAK,
  # and the Windows openers, features and entry point.
  zovur_sources(APP_SOURCES app/win32)
  foreach(file line_factory terminal_main terminal_features break_command)
    list(APPEND APP_SOURCES ${CMAKE_SOURCE_DIR}/app/${file}.cpp)
  endforeach()
  add_library(zovur_app STATIC ${APP_SOURCES})
  target_link_libraries(zovur_app PUBLIC zovur_core zovur_host zovur_sim)
  add_executable(zovur app/win32/main.cpp)
  target_link_libraries(zovur PRIVATE zovur_app)
endif()
if(EXISTS ${CMAKE_SOURCE_DIR}/sim/win32/main.cpp)
  add_executable(zarn-sim sim/win32/main.cpp)
  target_link_libraries(zarn-sim PRIVATE zovur_sim ws2_32)
endif()

if(ZOVUR_TESTS)
  enable_testing()
  include(${CMAKE_SOURCE_DIR}/tests/windows_tests.cmake)
endif()
