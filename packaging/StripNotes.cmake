# Run by CPack once the files are installed in its staging folder: removes the
# compilers' version notes (.comment) from the programs, as Debian's dh_strip
# does; CPack's own strip keeps them.
file(GLOB_RECURSE programs LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/bin/*")
foreach(program IN LISTS programs)
  execute_process(COMMAND "${CPACK_ALLELON_STRIP}" --remove-section=.comment --remove-section=.note "${program}"
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "could not strip ${program}")
  endif()
endforeach()
if(NOT programs)
  message(FATAL_ERROR "no programs found to strip in ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
