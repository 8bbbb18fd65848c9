# The layer rule, checked at every build: a file may include only from its
# own folder and the folders below it. The table reads "folder: what it may
# include"; a host concern's posix/ and win32/ files count as that concern.
set(ZOVUR_LAYERS
  "platform:platform"
  "session:session platform"
  "serial:serial session platform"
  "screen:screen serial session platform"
  "transfer:transfer screen serial session platform"
  "terminal:terminal transfer screen serial session platform"
  "script:script terminal transfer screen serial session platform"
  "sim:sim platform"
  "host/base:host/base platform"
  "host/lines:host/lines host/base platform"
  "host/screen:host/screen host/base platform"
  "host/keys:host/keys host/screen host/base platform"
  "host/logs:host/logs host/base platform"
  "host/history:host/history host/keys host/screen host/base platform"
  "host/share:host/share host/keys host/base platform"
  "host/terminal:host platform"
  "factory:factory host sim platform"
  "batch:batch factory host sim script terminal transfer screen serial session platform"
  "app:app batch factory host sim script terminal transfer screen serial session platform")

set(ZOVUR_LAYER_CHECK_SCRIPT ${CMAKE_SOURCE_DIR}/cmake/check_layers.cmake)
file(GLOB_RECURSE ZOVUR_LAYERED_FILES CONFIGURE_DEPENDS
     ${CMAKE_SOURCE_DIR}/platform/*.[ch]* ${CMAKE_SOURCE_DIR}/session/*.[ch]*
     ${CMAKE_SOURCE_DIR}/serial/*.[ch]* ${CMAKE_SOURCE_DIR}/screen/*.[ch]*
     ${CMAKE_SOURCE_DIR}/transfer/*.[ch]* ${CMAKE_SOURCE_DIR}/terminal/*.[ch]*
     ${CMAKE_SOURCE_DIR}/script/*.[ch]* ${CMAKE_SOURCE_DIR}/sim/*.[ch]* ${CMAKE_SOURCE_DIR}/host/*.[ch]*
     ${CMAKE_SOURCE_DIR}/factory/*.[ch]* ${CMAKE_SOURCE_DIR}/batch/*.[ch]*
     ${CMAKE_SOURCE_DIR}/app/*.[ch]*)
list(FILTER ZOVUR_LAYERED_FILES INCLUDE REGEX "\\.(h|cpp)$")
string(REPLACE ";" "|" layers_arg "${ZOVUR_LAYERS}")
# Once at configure time, so a broken tree says so at once, and again at
# each build in which a file changed.
execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_SOURCE_DIR} "-DLAYERS=${layers_arg}"
                        -P ${ZOVUR_LAYER_CHECK_SCRIPT}
                RESULT_VARIABLE layer_result)
if(NOT layer_result EQUAL 0)
  message(FATAL_ERROR "an include breaks the layer order (above)")
endif()
set(layer_stamp ${CMAKE_BINARY_DIR}/layers.stamp)
add_custom_command(OUTPUT ${layer_stamp}
                   COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_SOURCE_DIR} "-DLAYERS=${layers_arg}"
                           -P ${ZOVUR_LAYER_CHECK_SCRIPT}
                   COMMAND ${CMAKE_COMMAND} -E touch ${layer_stamp}
                   DEPENDS ${ZOVUR_LAYERED_FILES} ${ZOVUR_LAYER_CHECK_SCRIPT}
                   COMMENT "Checking the layer order of the includes" VERBATIM)
add_custom_target(zovur_layers ALL DEPENDS ${layer_stamp})
