# A model with one media type more, made from data alone: a copy of a sample model's source
# description with a media added to its vocabulary, to the setting choices (resource 1002), to
# the media command table (1008, as the media it is copied from) and to the database (a copy of
# that media's table), compiled with vexo-model. Front ends' tests see it without any code
# knowing it.
#
# As a script:
#   cmake -DVEXO_MODEL=path/to/vexo-model -DSOURCE=models/vexo100.json -DOUT_DIR=DIR
#         [-DNAME=vexo100card] [-DCODE=21] [-DMEDIA=card] [-DPWG=cardstock] [-DRANK=3] [-DLIKE=7]
#         -P tests/common/media_fixture.cmake
#   writes DIR/NAME.json and compiles it into DIR/NAME.tbl and DIR/NAME.vocab.json.
# Included from CMake: vexo_media_fixture(TARGET OUT_DIR) adds a build step that makes the
# default fixture (vexo100card, media 21 "card", PWG "cardstock", like matte) in OUT_DIR.

set(vexo_media_fixture_script ${CMAKE_CURRENT_LIST_FILE})

function(vexo_media_fixture target out_dir)
  set(out ${out_dir}/vexo100card.tbl ${out_dir}/vexo100card.vocab.json ${out_dir}/vexo100card.json)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DVEXO_MODEL=$<TARGET_FILE:vexo-model> -DSOURCE=${CMAKE_SOURCE_DIR}/models/vexo100.json
            -DOUT_DIR=${out_dir} -P ${vexo_media_fixture_script}
    DEPENDS vexo-model ${CMAKE_SOURCE_DIR}/models/vexo100.json ${vexo_media_fixture_script}
    COMMENT "Making the data-only media fixture in ${out_dir}" VERBATIM)
  add_custom_target(${target} DEPENDS ${out})
endfunction()

if(NOT CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  return()
endif()

foreach(required VEXO_MODEL SOURCE OUT_DIR)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "media_fixture.cmake: -D${required}=... is required")
  endif()
endforeach()
if(NOT DEFINED NAME)
  set(NAME vexo100card)
endif()
if(NOT DEFINED CODE)
  set(CODE 21)
endif()
if(NOT DEFINED MEDIA)
  set(MEDIA card)
endif()
if(NOT DEFINED PWG)
  set(PWG cardstock)
endif()
if(NOT DEFINED RANK)
  set(RANK 3)
endif()
if(NOT DEFINED LIKE)
  set(LIKE 7)
endif()

file(READ ${SOURCE} json)
string(JSON base ERROR_VARIABLE no_base GET "${json}" base)
if(NOT no_base)
  message(FATAL_ERROR "media_fixture.cmake: ${SOURCE} names a base; copy a description without one")
endif()

# The vocabulary.
string(JSON n LENGTH "${json}" vocabulary media)
string(JSON json SET "${json}" vocabulary media ${n}
       "{\"code\": ${CODE}, \"name\": \"${MEDIA}\", \"pwg\": [\"${PWG}\"], \"rank\": ${RANK}}")
string(JSON json SET "${json}" vocabulary make_and_model "\"Vexo VX100 with ${MEDIA}\"")

# The resources: the setting choices list the media; the media command is the copied media's.
string(JSON resources LENGTH "${json}" resources)
math(EXPR last "${resources} - 1")
set(choices_done FALSE)
set(command_done FALSE)
foreach(i RANGE ${last})
  string(JSON id GET "${json}" resources ${i} id)
  string(JSON tag ERROR_VARIABLE no_tag GET "${json}" resources ${i} tag)
  if(NOT no_tag)
    continue()  # the default tag 12 only
  endif()
  if(id EQUAL 1002)
    string(JSON records LENGTH "${json}" resources ${i} records)
    string(JSON json SET "${json}" resources ${i} records ${records} "{\"key\": [1], \"values\": [1, ${CODE}, 1]}")
    set(choices_done TRUE)
  elseif(id EQUAL 1008)
    string(JSON records LENGTH "${json}" resources ${i} records)
    math(EXPR rlast "${records} - 1")
    foreach(r RANGE ${rlast})
      string(JSON key GET "${json}" resources ${i} records ${r} key 0)
      if(key EQUAL LIKE)
        string(JSON values GET "${json}" resources ${i} records ${r} values)
        string(JSON json SET "${json}" resources ${i} records ${records} "{\"key\": [${CODE}], \"values\": ${values}}")
        set(command_done TRUE)
        break()
      endif()
    endforeach()
  endif()
endforeach()
if(NOT choices_done OR NOT command_done)
  message(FATAL_ERROR "media_fixture.cmake: ${SOURCE} has no resource 1002 or no media ${LIKE} in resource 1008")
endif()

# The database: a copy of the media's table under the new code.
string(JSON tables LENGTH "${json}" database tables)
math(EXPR last "${tables} - 1")
set(table_done FALSE)
foreach(i RANGE ${last})
  string(JSON media ERROR_VARIABLE no_media GET "${json}" database tables ${i} media)
  if(NOT no_media AND media EQUAL LIKE)
    string(JSON table GET "${json}" database tables ${i})
    string(JSON table SET "${table}" media ${CODE})
    string(JSON table SET "${table}" comment "\"${MEDIA}: a copy of media ${LIKE}'s table\"")
    string(JSON json SET "${json}" database tables ${tables} "${table}")
    set(table_done TRUE)
    break()
  endif()
endforeach()
if(NOT table_done)
  message(FATAL_ERROR "media_fixture.cmake: ${SOURCE} has no database table of media ${LIKE}")
endif()

file(MAKE_DIRECTORY ${OUT_DIR})
file(WRITE ${OUT_DIR}/${NAME}.json "${json}\n")
execute_process(COMMAND ${VEXO_MODEL} compile ${OUT_DIR}/${NAME}.json -o ${OUT_DIR}/${NAME}.tbl
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "media_fixture.cmake: vexo-model could not compile ${OUT_DIR}/${NAME}.json")
endif()
