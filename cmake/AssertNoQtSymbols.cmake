# Run after the core library is built: no object in it may refer to Qt.
execute_process(COMMAND nm -C --undefined-only ${FILE} OUTPUT_VARIABLE syms ERROR_QUIET)
string(REGEX MATCH "(^|\n)[^\n]*(QString|QObject|QWidget|QCoreApplication)[^\n]*" hit "${syms}")
if(hit)
  message(FATAL_ERROR "The search core refers to Qt: ${hit}")
endif()
