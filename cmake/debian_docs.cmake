# Runs inside cpack after the files were staged: the package's doc folder
# gets Debian's machine-readable copyright file in place of LICENSE, and the
# package's changelog as changelog.Debian.gz (-9, no name or time stamp, so
# the package is reproducible).
file(GLOB folders "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/doc/zovur")
if(NOT folders)
  message(FATAL_ERROR "no share/doc/zovur in the staged package")
endif()
foreach(folder ${folders})
  file(REMOVE "${folder}/LICENSE")
  file(COPY_FILE "${CPACK_ZOVUR_DEBIAN_DIR}/copyright" "${folder}/copyright")
  file(COPY_FILE "${CPACK_ZOVUR_DEBIAN_DIR}/changelog" "${folder}/changelog.Debian")
  execute_process(COMMAND gzip -9nf "${folder}/changelog.Debian" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "could not compress ${folder}/changelog.Debian")
  endif()
endforeach()
