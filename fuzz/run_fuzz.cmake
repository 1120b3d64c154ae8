# Runs one fuzz program for SECONDS seconds from the seeds in SEEDS, with WORK as its scratch
# directory. Fails when the program reports a finding, and shows the input that caused it.
foreach(variable PROGRAM SEEDS WORK SECONDS)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "run_fuzz.cmake needs -D${variable}=...")
  endif()
endforeach()

# Inputs that the run adds go to a corpus of its own, listed first; the seeds are only read.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/corpus)
execute_process(
  COMMAND ${PROGRAM} -max_total_time=${SECONDS} -rss_limit_mb=2048 -timeout=20
          -artifact_prefix=${WORK}/ -print_final_stats=1 ${WORK}/corpus ${SEEDS}
  RESULT_VARIABLE status)
if(status EQUAL 0)
  file(REMOVE_RECURSE ${WORK})
  return()
endif()

file(GLOB findings ${WORK}/crash-* ${WORK}/leak-* ${WORK}/timeout-* ${WORK}/oom-*
     ${WORK}/slow-unit-*)
set(report "")
foreach(finding ${findings})
  file(SIZE ${finding} size)
  file(READ ${finding} bytes LIMIT 4096 HEX)
  string(APPEND report "\n${finding} (${size} bytes), in hexadecimal:\n${bytes}\n"
         "Run it again with: ${PROGRAM} ${finding}\n")
endforeach()
message(FATAL_ERROR "The fuzz run of ${PROGRAM} failed (${status}).${report}")
