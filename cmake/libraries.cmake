# One library per folder, linked in layer order (ARCHITECTURE.md):
#
#   the PC program   session -> serial -> screen -> transfer -> terminal
#   the virtual PC   platform, below them all
#   the host         host/<concern>, beside the program, on the virtual PC
#   the scripts      script, on the program
#   the simulators   sim, on the virtual PC
#   the wiring       factory (LINE to an open line), batch, app on top
#
# Each folder builds its portable files and those of this system's
# subfolder (posix/ or win32/).
function(zovur_library name)
  cmake_parse_arguments(arg "" "" "DIRS;LINKS" ${ARGN})
  zovur_sources(sources ${arg_DIRS})
  add_library(${name} STATIC ${sources})
  target_link_libraries(${name} PUBLIC ${arg_LINKS})
endfunction()

include(${CMAKE_SOURCE_DIR}/cmake/lua.cmake)

# The virtual PC: devices and services, no host behind them.
zovur_library(zovur_platform DIRS platform)

# The program, written against the virtual PC.
zovur_library(zovur_session DIRS session LINKS zovur_platform)
zovur_library(zovur_serial DIRS serial LINKS zovur_session)
zovur_library(zovur_screen DIRS screen LINKS zovur_serial)
zovur_library(zovur_transfer DIRS transfer LINKS zovur_screen)
zovur_library(zovur_terminal DIRS terminal LINKS zovur_transfer)
add_library(zovur_core INTERFACE)
target_link_libraries(zovur_core INTERFACE zovur_terminal)

# The script engine: Lua scripts that drive a session through the program's
# keys and watch its line.
zovur_library(zovur_script DIRS script LINKS zovur_core zovur_lua)

# The simulated controller and Quel module.
zovur_library(zovur_sim DIRS sim LINKS zovur_platform)

# The host bridges, one library per concern.
zovur_library(zovur_host_base DIRS host/base LINKS zovur_platform ${ZOVUR_SYSTEM_LIBS})
zovur_library(zovur_host_lines DIRS host/lines LINKS zovur_host_base)
zovur_library(zovur_host_screen DIRS host/screen LINKS zovur_host_base)
target_include_directories(zovur_host_screen PRIVATE ${ZOVUR_SYSTEM_INCLUDES})
zovur_library(zovur_host_keys DIRS host/keys LINKS zovur_host_screen)
zovur_library(zovur_host_logs DIRS host/logs LINKS zovur_host_base)
zovur_library(zovur_host_history DIRS host/history LINKS zovur_host_keys)
target_include_directories(zovur_host_history PRIVATE ${ZOVUR_SYSTEM_INCLUDES})
zovur_library(zovur_host_share DIRS host/share LINKS zovur_host_keys)
zovur_library(zovur_host_terminal DIRS host/terminal
              LINKS zovur_host_history zovur_host_logs zovur_host_keys zovur_host_lines)
target_include_directories(zovur_host_terminal PRIVATE ${ZOVUR_SYSTEM_INCLUDES})
add_library(zovur_host INTERFACE)
target_link_libraries(zovur_host INTERFACE zovur_host_terminal zovur_host_share)

# The wiring: LINE to an open line of any kind, the commands without a
# screen, and the programs' entry points.
zovur_library(zovur_factory DIRS factory LINKS zovur_host zovur_sim)
zovur_library(zovur_batch DIRS batch LINKS zovur_factory zovur_script zovur_core)
zovur_library(zovur_app DIRS app LINKS zovur_batch zovur_factory zovur_script zovur_core zovur_host)
