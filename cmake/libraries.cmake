# The libraries every system builds alike: the virtual PC, the program and
# the simulators. The host bridges and entry points are each system's own.

# The virtual PC: devices and services, no host behind them.
zovur_sources(PLATFORM_SOURCES platform)
add_library(zovur_platform STATIC ${PLATFORM_SOURCES})

# The program's subsystems, written against the virtual PC.
zovur_sources(CORE_SOURCES serial screen terminal transfer)
add_library(zovur_core STATIC ${CORE_SOURCES})
target_link_libraries(zovur_core PUBLIC zovur_platform)

# The simulated controller and Quel module.
zovur_sources(SIM_SOURCES sim)
add_library(zovur_sim STATIC ${SIM_SOURCES})
target_link_libraries(zovur_sim PUBLIC zovur_platform)
