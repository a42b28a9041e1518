# Fails when a source file includes a header of a layer it may not use.
# The layers, each using only those listed after it:
#   core            -> core
#   ga, hc, io      -> core
#   landscape       -> core
#   run             -> core, ga, hc, io
#   experiment      -> core, ga, hc, io, run
#   cli, ui         -> everything below (and each its own)
# Run as: cmake -DROOT=<source dir> -DSTAMP=<file to touch> -P CheckLayering.cmake
set(allowed_core core)
set(allowed_ga core ga)
set(allowed_hc core hc)
set(allowed_io core io)
set(allowed_landscape core landscape)
set(allowed_run core ga hc io run)
set(allowed_experiment core ga hc io run experiment)
set(allowed_cli core ga hc io run experiment landscape cli)
set(allowed_ui core ga hc io run experiment landscape ui)
set(layers core ga hc io run experiment landscape cli ui)

set(problems "")
foreach(layer IN LISTS layers)
  file(GLOB_RECURSE sources "${ROOT}/${layer}/*.h" "${ROOT}/${layer}/*.cpp")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[a-z_]+/")
    foreach(line IN LISTS includes)
      string(REGEX MATCH "\"([a-z_]+)/" _ "${line}")
      set(target "${CMAKE_MATCH_1}")
      list(FIND layers "${target}" known)
      list(FIND allowed_${layer} "${target}" ok)
      if(known GREATER_EQUAL 0 AND ok LESS 0)
        file(RELATIVE_PATH rel "${ROOT}" "${source}")
        string(APPEND problems "  ${rel}: ${line}\n")
      endif()
    endforeach()
  endforeach()
endforeach()
if(problems)
  message(FATAL_ERROR "Includes against the layering (core <- ga, hc, io, landscape; ga, hc, io <- run <- experiment <- cli, ui; landscape <- cli, ui):\n${problems}")
endif()
if(STAMP)
  file(TOUCH "${STAMP}")
endif()
