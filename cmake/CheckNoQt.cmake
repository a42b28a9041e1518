# Fails the configuration if a target links anything from Qt, directly or
# through another target's interface.
function(allelon_check_no_qt target)
  foreach(prop LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
    get_target_property(libs ${target} ${prop})
    if(libs)
      foreach(lib IN LISTS libs)
        if(lib MATCHES "Qt[0-9]*::|Qt[0-9]*(Core|Gui|Widgets)|libQt")
          message(FATAL_ERROR "${target} must not depend on Qt, but links ${lib}")
        endif()
      endforeach()
    endif()
  endforeach()
  # And once more on the finished link line, in case Qt arrives by another road.
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DFILE=$<TARGET_FILE:${target}> -P ${CMAKE_SOURCE_DIR}/cmake/AssertNoQtSymbols.cmake
    VERBATIM)
endfunction()
