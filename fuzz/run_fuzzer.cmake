# Runs one fuzz target for a bounded time on a copy of its seed corpus.
#   -DFUZZER=binary -DSEEDS=seed folder -DWORK=scratch folder -DSECONDS=n [-DDICT=file] [-DRSS_MB=n]
# Inputs that crash, hang or leak are kept in WORK/artifacts for replaying:
#   FUZZER WORK/artifacts/crash-...
file(REMOVE_RECURSE ${WORK}/corpus)
file(MAKE_DIRECTORY ${WORK}/corpus ${WORK}/artifacts)
file(GLOB seeds ${SEEDS}/*)
if(NOT seeds)
  message(FATAL_ERROR "no seed inputs in ${SEEDS}")
endif()
file(COPY ${seeds} DESTINATION ${WORK}/corpus)

if(NOT RSS_MB)
  set(RSS_MB 2048)
endif()
set(args -max_total_time=${SECONDS} -timeout=10 -rss_limit_mb=${RSS_MB} -max_len=4096
         -print_final_stats=1 -artifact_prefix=${WORK}/artifacts/)
if(DICT)
  list(APPEND args -dict=${DICT})
endif()
execute_process(COMMAND ${FUZZER} ${args} ${WORK}/corpus RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(GLOB found ${WORK}/artifacts/*)
  message(FATAL_ERROR "${FUZZER} found a fault (exit ${result}); the input: ${found}")
endif()
