# Turns one scdoc page into roff: cmake -DSCDOC=... -DIN=page.scd -DOUT=page -DMODELDIR=...
# -DPPDDIR=... -P render.cmake. The pages name the installed folders as @MODELDIR@ and @PPDDIR@.
# A script rather than a shell redirection, so that a failing scdoc fails the build.
cmake_minimum_required(VERSION 3.20)
file(READ ${IN} text)
string(REPLACE "@MODELDIR@" "${MODELDIR}" text "${text}")
string(REPLACE "@PPDDIR@" "${PPDDIR}" text "${text}")
file(WRITE ${OUT}.scd "${text}")
execute_process(COMMAND ${SCDOC} INPUT_FILE ${OUT}.scd OUTPUT_FILE ${OUT}.tmp RESULT_VARIABLE result
                ERROR_VARIABLE error)
if(NOT result EQUAL 0)
  file(REMOVE ${OUT}.tmp)
  message(FATAL_ERROR "scdoc failed on ${IN}: ${error}")
endif()
file(RENAME ${OUT}.tmp ${OUT})
