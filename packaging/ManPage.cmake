# Makes a program's manual page from its --help and --version with help2man,
# adding the include file kept beside this script, and compresses it as
# Debian installs manual pages. Run as:
#   cmake -DHELP2MAN=... -DPROGRAM=<built program> -DVERSION=<project version>
#         -DINCLUDE=<file>.h2m -DOUTPUT=<name>.1.gz [-DSUBCOMMAND=merge]
#         [-DDATE_EPOCH=<seconds>] -P ManPage.cmake
# With SUBCOMMAND, the options of `PROGRAM SUBCOMMAND --help` are added to the
# include file's section for that command (a line "@SUBCOMMAND_OPTIONS@").
get_filename_component(name "${PROGRAM}" NAME)
get_filename_component(dir "${PROGRAM}" DIRECTORY)
get_filename_component(work "${OUTPUT}" DIRECTORY)
set(page "${work}/${name}.1")

# The program runs with only its name as argv[0], as it is used, so that its
# usage line shows no build folder.
set(run ${CMAKE_COMMAND} -E env "PATH=${dir}:$ENV{PATH}" ASAN_OPTIONS=detect_leaks=0)

execute_process(COMMAND ${run} ${name} --version OUTPUT_VARIABLE version RESULT_VARIABLE rc
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0 OR NOT version STREQUAL "${name} ${VERSION}")
  message(FATAL_ERROR "'${name} --version' says '${version}', but the project's version is ${VERSION}")
endif()

file(READ "${INCLUDE}" include_text)
if(SUBCOMMAND)
  execute_process(COMMAND ${run} ${name} ${SUBCOMMAND} --help OUTPUT_VARIABLE sub_help RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "'${name} ${SUBCOMMAND} --help' failed")
  endif()
  # "  --name VALUE    description" lines, as roff tagged paragraphs.
  set(items "")
  string(REPLACE "\n" ";" lines "${sub_help}")
  foreach(line IN LISTS lines)
    if(line MATCHES "^  (-[^ ]*)( [A-Z]+)?  +(.*)$")
      set(names "${CMAKE_MATCH_1}")
      set(value "${CMAKE_MATCH_2}")
      set(text "${CMAKE_MATCH_3}")
      string(REPLACE "," ", " names "${names}")
      string(REPLACE "-" "\\-" names "${names}")
      string(REGEX REPLACE "^ " "" value "${value}")
      if(value)
        string(APPEND items ".TP\n\\fB${names}\\fR \\fI${value}\\fR\n${text}\n")
      else()
        string(APPEND items ".TP\n\\fB${names}\\fR\n${text}\n")
      endif()
    endif()
  endforeach()
  if(items STREQUAL "")
    message(FATAL_ERROR "found no options in '${name} ${SUBCOMMAND} --help'")
  endif()
  string(REPLACE "@SUBCOMMAND_OPTIONS@\n" "${items}" include_text "${include_text}")
endif()
file(WRITE "${page}.h2m" "${include_text}")

set(env "")
if(DATE_EPOCH)
  set(env SOURCE_DATE_EPOCH=${DATE_EPOCH})
endif()
execute_process(
  COMMAND ${run} ${env} ${HELP2MAN} --no-info --no-discard-stderr --include=${page}.h2m --output=${page} ${name}
  RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "help2man failed for ${name}: ${err}")
endif()

# help2man fills the lines of the examples into paragraphs; a command line
# reads best as typed, one a line. The exit statuses get their own section.
file(READ "${page}" roff)
string(FIND "${roff}" ".SH EXAMPLES\n" at)
if(at GREATER_EQUAL 0)
  string(SUBSTRING "${roff}" 0 ${at} head)
  string(SUBSTRING "${roff}" ${at} -1 tail)
  string(LENGTH ".SH EXAMPLES\n" skip)
  string(SUBSTRING "${tail}" ${skip} -1 tail)
  # The examples end at the next section or left-justified paragraph.
  set(examples "${tail}")
  set(rest "")
  string(REGEX MATCH "\n\\.(SH|PP)" first_end "${tail}")
  if(first_end)
    string(FIND "${tail}" "${first_end}" end)
    string(SUBSTRING "${tail}" 0 ${end} examples)
    math(EXPR end "${end} + 1")
    string(SUBSTRING "${tail}" ${end} -1 rest)
  endif()
  string(REGEX REPLACE "(^|\n)\\.(IP|HP|PP|br)(\n|$)" "\\1" examples "${examples}")
  # A line continued with a backslash: the next is indented.
  string(REGEX REPLACE "\\\\e\n" "\\\\e\n    " examples "${examples}")
  string(REGEX REPLACE "\n+$" "" examples "${examples}")
  string(REGEX REPLACE "^\\.PP\nExit status: " ".SH \"EXIT STATUS\"\n" rest "${rest}")
  set(roff "${head}.SH EXAMPLES\n.nf\n.RS 4\n${examples}\n.RE\n.fi\n${rest}")
endif()
file(WRITE "${page}" "${roff}")

execute_process(COMMAND gzip -9nc "${page}" OUTPUT_FILE "${OUTPUT}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gzip failed for ${page}")
endif()
