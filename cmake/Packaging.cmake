# Installing Allelon (cmake --install) and its Debian package
# (cmake --build build --target package, or scripts/package.sh): the
# programs, their manual pages made from their --help, the batch runner's
# bash completion made from its options, the desktop entry, the icon, the
# AppStream metadata, the copyright file and the changelogs.
include(GNUInstallDirs)

set(ALLELON_CONTACT "The Allelon developers <allelon@users.noreply.github.com>" CACHE STRING
    "Who answers for the package: the Debian maintainer and the upstream contact")
set(ALLELON_HOMEPAGE "https://github.com/allelon/allelon" CACHE STRING "The project's home page")
set(ALLELON_SCREENSHOT_URL "https://raw.githubusercontent.com/allelon/allelon/main/docs/screenshot.png" CACHE STRING
    "Where software centres fetch the screenshot (docs/screenshot.png) from")
set(ALLELON_LICENSE_SPDX "MIT")
string(REGEX REPLACE "^.*<(.*)>.*$" "\\1" ALLELON_CONTACT_EMAIL "${ALLELON_CONTACT}")
set(allelon_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/allelon)
set(allelon_pkg ${CMAKE_SOURCE_DIR}/packaging)
set(allelon_out ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${allelon_out})

install(TARGETS allelon-batch RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
set(allelon_programs allelon-batch)
if(TARGET allelon)
  list(APPEND allelon_programs allelon)
  install(TARGETS allelon RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${CMAKE_SOURCE_DIR}/ui/resources/allelon.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${CMAKE_SOURCE_DIR}/ui/resources/allelon.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  configure_file(${allelon_pkg}/io.github.allelon.Allelon.metainfo.xml.in
                 ${allelon_out}/io.github.allelon.Allelon.metainfo.xml @ONLY)
  install(FILES ${allelon_out}/io.github.allelon.Allelon.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endif()

# The date of the package's latest changelog entry dates the manual pages, so
# that a rebuild makes the same files.
file(STRINGS ${allelon_pkg}/changelog.Debian.in allelon_trailer REGEX "^ -- " LIMIT_COUNT 1)
string(REGEX REPLACE "^ -- .*>  " "" allelon_date "${allelon_trailer}")
execute_process(COMMAND date -u -d "${allelon_date}" +%s OUTPUT_VARIABLE allelon_date_epoch
                OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)

# Manual pages: help2man runs each program's --help and --version and adds
# packaging/<program>.h2m.
find_program(ALLELON_HELP2MAN help2man)
if(ALLELON_HELP2MAN)
  set(allelon_pages "")
  foreach(program IN LISTS allelon_programs)
    set(page ${CMAKE_BINARY_DIR}/man/${program}.1.gz)
    set(subcommand "")
    if(program STREQUAL "allelon-batch")
      set(subcommand -DSUBCOMMAND=merge)
    endif()
    add_custom_command(OUTPUT ${page}
      COMMAND ${CMAKE_COMMAND} -DHELP2MAN=${ALLELON_HELP2MAN} -DPROGRAM=$<TARGET_FILE:${program}>
              -DVERSION=${PROJECT_VERSION} -DINCLUDE=${allelon_pkg}/${program}.h2m -DOUTPUT=${page}
              -DDATE_EPOCH=${allelon_date_epoch} ${subcommand} -P ${allelon_pkg}/ManPage.cmake
      DEPENDS ${program} ${allelon_pkg}/${program}.h2m ${allelon_pkg}/ManPage.cmake
      COMMENT "Making the manual page ${program}(1)" VERBATIM)
    list(APPEND allelon_pages ${page})
  endforeach()
  add_custom_target(allelon_manual_pages ALL DEPENDS ${allelon_pages})
  install(FILES ${allelon_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(WARNING "help2man not found: no manual pages (scripts/install-deps.sh installs it)")
endif()

# bash completion of the batch runner, from its --help and --sweep.
set(allelon_completion ${CMAKE_BINARY_DIR}/completion/allelon-batch)
add_custom_command(OUTPUT ${allelon_completion}
  COMMAND bash ${allelon_pkg}/bash-completion.sh $<TARGET_FILE:allelon-batch> ${allelon_completion}
  DEPENDS allelon-batch ${allelon_pkg}/bash-completion.sh
  COMMENT "Making the bash completion of allelon-batch" VERBATIM)
add_custom_target(allelon_bash_completion ALL DEPENDS ${allelon_completion})
install(FILES ${allelon_completion} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

# The copyright file and the changelogs, compressed as Debian installs them.
configure_file(${allelon_pkg}/copyright.in ${allelon_out}/copyright @ONLY)
configure_file(${allelon_pkg}/changelog.Debian.in ${allelon_out}/changelog.Debian @ONLY)
configure_file(${allelon_pkg}/changelog ${allelon_out}/changelog COPYONLY)
foreach(log changelog changelog.Debian)
  execute_process(COMMAND gzip -9nc ${allelon_out}/${log} OUTPUT_FILE ${allelon_out}/${log}.gz)
endforeach()
install(FILES ${allelon_out}/copyright ${allelon_out}/changelog.gz ${allelon_out}/changelog.Debian.gz
        DESTINATION ${allelon_doc_dir})
install(FILES ${allelon_pkg}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME allelon)

# The Debian package: allelon_<version>-1_amd64.deb, installed under /usr.
# Any build tree makes one with its package target; scripts/package.sh makes
# the one to hand out, from a build with Debian's hardening flags and the
# shared muParser (lintian warns about a batch runner linked as one static
# program, and Debian's policy wants libraries shared).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME allelon)
set(CPACK_PACKAGE_VENDOR "The Allelon developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${ALLELON_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "watch genetic algorithms and hill climbers maximise a function")
set(CPACK_PACKAGE_DESCRIPTION_FILE ${allelon_pkg}/description.txt)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Then without the compilers' version notes too, as Debian's dh_strip leaves them.
set(CPACK_ALLELON_STRIP ${CMAKE_STRIP})
set(CPACK_PRE_BUILD_SCRIPTS ${allelon_pkg}/StripNotes.cmake)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ALLELON_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${ALLELON_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
if(TARGET allelon)
  # What the window needs that no library brings: Qt's platform plugins and
  # the fonts of its captions and charts (IPA Gothic and IPA Mincho).
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-ipafont-gothic, fonts-ipafont-mincho")
endif()
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/deb)
include(CPack)
