# Lua 5.4, the language of the session scripts, as the target zovur_lua.
#
# Lua is used as compiled as C++, so that an error raised in a function the
# program gives to scripts unwinds its C++ objects instead of jumping over
# them. Linux links Debian's liblua5.4-dev (its C++ build, statically, so
# the programs carry no extra runtime); Windows compiles Lua's own source,
# taken from Debian's source package by scripts/fetch-lua-source when the
# folder does not hold it yet.
if(WIN32)
  set(ZOVUR_LUA_SOURCE_DIR "${CMAKE_SOURCE_DIR}/build/lua-source" CACHE PATH
      "Lua's source (the unpacked Debian source package lua5.4)")
  if(NOT EXISTS "${ZOVUR_LUA_SOURCE_DIR}/src/lua.h")
    message(STATUS "Fetching Lua's source into ${ZOVUR_LUA_SOURCE_DIR}")
    execute_process(COMMAND "${CMAKE_SOURCE_DIR}/scripts/fetch-lua-source" "${ZOVUR_LUA_SOURCE_DIR}"
                    RESULT_VARIABLE fetched)
    if(NOT fetched EQUAL 0 OR NOT EXISTS "${ZOVUR_LUA_SOURCE_DIR}/src/lua.h")
      message(FATAL_ERROR "Lua's source could not be fetched into ${ZOVUR_LUA_SOURCE_DIR}; "
                          "run scripts/fetch-lua-source ${ZOVUR_LUA_SOURCE_DIR} and see what it says")
    endif()
  endif()
  file(GLOB LUA_SOURCES "${ZOVUR_LUA_SOURCE_DIR}/src/*.c")
  # The interpreter and compiler programs are not part of the library.
  list(FILTER LUA_SOURCES EXCLUDE REGEX "/(lua|luac|onelua)\\.c$")
  set_source_files_properties(${LUA_SOURCES} PROPERTIES LANGUAGE CXX)
  add_library(zovur_lua STATIC ${LUA_SOURCES})
  # Lua's own code is not held to this project's warning flags.
  target_compile_options(zovur_lua PRIVATE -w)
  set(lua_include "${CMAKE_BINARY_DIR}/lua-include")
  file(MAKE_DIRECTORY "${lua_include}/lua5.4")
  foreach(header lua.h luaconf.h lualib.h lauxlib.h lua.hpp)
    configure_file("${ZOVUR_LUA_SOURCE_DIR}/src/${header}" "${lua_include}/lua5.4/${header}" COPYONLY)
  endforeach()
  target_include_directories(zovur_lua SYSTEM PUBLIC "${lua_include}")
else()
  find_path(ZOVUR_LUA_INCLUDE_DIR lua5.4/lua.hpp)
  find_library(ZOVUR_LUA_LIBRARY NAMES liblua5.4-c++.a lua5.4-c++)
  if(NOT ZOVUR_LUA_INCLUDE_DIR OR NOT ZOVUR_LUA_LIBRARY)
    message(FATAL_ERROR "Lua 5.4 is missing: apt-get install liblua5.4-dev")
  endif()
  add_library(zovur_lua INTERFACE)
  target_include_directories(zovur_lua SYSTEM INTERFACE "${ZOVUR_LUA_INCLUDE_DIR}")
  target_link_libraries(zovur_lua INTERFACE "${ZOVUR_LUA_LIBRARY}" m ${CMAKE_DL_LIBS})
endif()
