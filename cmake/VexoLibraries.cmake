# The two shared libraries and the static archives that the tests link.
#
# Each subsystem folder is compiled once into an object library with the libraries' flags (no C++
# runtime, hidden visibility). The shared libraries are linked from those objects with the C
# driver, so they need nothing but libc. The tests link the same objects as static archives,
# together with a copy of the support module built with allocation-failure hooks.

set(VEXO_LIBRARY_FLAGS -fno-exceptions -fno-rtti -fno-threadsafe-statics -fvisibility=hidden
    -fvisibility-inlines-hidden)

function(vexo_sources out)
  set(files)
  foreach(dir ${ARGN})
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND files ${found})
  endforeach()
  list(SORT files)
  set(${out} ${files} PARENT_SCOPE)
endfunction()

function(vexo_object_library name)
  add_library(${name} OBJECT ${ARGN})
  target_compile_options(${name} PRIVATE ${VEXO_LIBRARY_FLAGS})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/include ${CMAKE_SOURCE_DIR})
endfunction()

# Support module: memory, byte-order and data helpers go into both libraries; strings, files and
# table files only into the composer.
set(VEXO_SUPPORT_CORE ${CMAKE_SOURCE_DIR}/support/memory.cpp ${CMAKE_SOURCE_DIR}/support/data.cpp
    ${CMAKE_SOURCE_DIR}/support/version.cpp)
vexo_sources(vexo_support_all support)
set(VEXO_SUPPORT_FILES ${vexo_support_all})
list(REMOVE_ITEM VEXO_SUPPORT_FILES ${VEXO_SUPPORT_CORE})

vexo_object_library(vexo_support_core_obj ${VEXO_SUPPORT_CORE})
vexo_object_library(vexo_support_files_obj ${VEXO_SUPPORT_FILES})

vexo_sources(vexo_composer_src resources composer database)
vexo_sources(vexo_output_src raster output)
# The choice between the portable and the vector raster paths is compiled twice: as shipped, and
# with the test hook that forces a path (for the tests' archives).
set(VEXO_RASTER_PATHS ${CMAKE_SOURCE_DIR}/raster/vector_paths.cpp)
list(REMOVE_ITEM vexo_output_src ${VEXO_RASTER_PATHS})
# The vector paths of the 32-bit x86 target are compiled for SSE2, which its processors may lack
# (they run only where the processor has it), with the stack realigned on entry: callers may keep
# only the 4-byte alignment of that ABI, and SSE2 code spills to 16-byte-aligned slots.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^i.86$")
  set_source_files_properties(${CMAKE_SOURCE_DIR}/raster/vector_sse2.cpp PROPERTIES
                              COMPILE_OPTIONS "-msse2;-mstackrealign")
endif()
vexo_object_library(vexo_composer_obj ${vexo_composer_src})
vexo_object_library(vexo_output_obj ${vexo_output_src})
vexo_object_library(vexo_raster_paths_obj ${VEXO_RASTER_PATHS})
set(vexo_composer_objs $<TARGET_OBJECTS:vexo_support_core_obj> $<TARGET_OBJECTS:vexo_support_files_obj>
    $<TARGET_OBJECTS:vexo_composer_obj>)
set(vexo_output_objs $<TARGET_OBJECTS:vexo_support_core_obj> $<TARGET_OBJECTS:vexo_output_obj>
    $<TARGET_OBJECTS:vexo_raster_paths_obj>)

function(vexo_shared_library name)
  add_library(${name} SHARED ${ARGN})
  set_target_properties(${name} PROPERTIES LINKER_LANGUAGE C VERSION ${PROJECT_VERSION}
                        SOVERSION ${PROJECT_VERSION_MAJOR})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/include)
  target_link_options(${name} PRIVATE -Wl,--as-needed -Wl,-z,defs -Wl,-z,now -static-libgcc)
endfunction()

vexo_shared_library(vexocomposer ${vexo_composer_objs})
vexo_shared_library(vexooutput ${vexo_output_objs})

# Static archives for the tests: the same subsystem objects, with the hooked support module.
if(VEXO_BUILD_TESTS)
  add_library(vexo_support_testing STATIC ${VEXO_SUPPORT_CORE} ${VEXO_SUPPORT_FILES})
  target_compile_options(vexo_support_testing PRIVATE ${VEXO_LIBRARY_FLAGS})
  target_compile_definitions(vexo_support_testing PUBLIC VEXO_TEST_HOOKS)
  target_include_directories(vexo_support_testing PUBLIC ${CMAKE_SOURCE_DIR}/include ${CMAKE_SOURCE_DIR})

  add_library(vexo_composer_testing STATIC $<TARGET_OBJECTS:vexo_composer_obj>)
  target_link_libraries(vexo_composer_testing PUBLIC vexo_support_testing)
  set_target_properties(vexo_composer_testing PROPERTIES LINKER_LANGUAGE CXX)

  add_library(vexo_output_testing STATIC $<TARGET_OBJECTS:vexo_output_obj> ${VEXO_RASTER_PATHS})
  target_compile_options(vexo_output_testing PRIVATE ${VEXO_LIBRARY_FLAGS})
  target_include_directories(vexo_output_testing PRIVATE ${CMAKE_SOURCE_DIR}/include ${CMAKE_SOURCE_DIR})
  target_link_libraries(vexo_output_testing PUBLIC vexo_support_testing)
  set_target_properties(vexo_output_testing PROPERTIES LINKER_LANGUAGE CXX)
endif()
