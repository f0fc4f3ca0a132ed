# Install rules, in one place: the shared libraries and their headers, pkg-config files and the
# CMake package, the programs, the sample models, the PPDs and the manual pages.
#
# Included last from the top-level CMakeLists.txt, so that every target exists by then; pieces
# that a build leaves out (tools off, a cross build, a piece not built on this machine) are
# installed only when their target exists.
#
# Components: "runtime" (shared libraries with their SONAME links), "development" (headers,
# unversioned links, pkg-config, CMake package, section-3 page), "tools", "driver" (CUPS filter,
# PPDs, models) and "printer-app"; the Debian packages are cut along the same lines.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VEXO_CUPS_SERVERBIN "" CACHE PATH
    "CUPS program folder whose filter/ subfolder gets rastertovexo (empty: ask cups-config --serverbin)")
if(NOT VEXO_CUPS_SERVERBIN)
  find_program(VEXO_CUPS_CONFIG cups-config)
  if(VEXO_CUPS_CONFIG)
    execute_process(COMMAND ${VEXO_CUPS_CONFIG} --serverbin OUTPUT_VARIABLE vexo_serverbin
                    OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE vexo_serverbin_result)
  endif()
  if(NOT VEXO_CUPS_CONFIG OR NOT vexo_serverbin_result EQUAL 0 OR NOT vexo_serverbin)
    set(vexo_serverbin ${CMAKE_INSTALL_PREFIX}/lib/cups)
  endif()
  set(VEXO_CUPS_SERVERBIN_USED ${vexo_serverbin})
else()
  set(VEXO_CUPS_SERVERBIN_USED ${VEXO_CUPS_SERVERBIN})
endif()

# Relative to the prefix, so that a package and a DESTDIR install put them under one root.
set(VEXO_INSTALL_MODELDIR ${CMAKE_INSTALL_DATADIR}/vexo/models)
set(VEXO_INSTALL_PPDDIR ${CMAKE_INSTALL_DATADIR}/ppd/vexo)
set(VEXO_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/vexo)
set(VEXO_INSTALL_FULL_MODELDIR ${CMAKE_INSTALL_FULL_DATADIR}/vexo/models)

# ---- Libraries, headers, pkg-config, CMake package -------------------------------------------

# Exported name of each installed library: vexo::composer, vexo::output, vexo::host.
set(vexo_installed_libraries)
foreach(pair vexocomposer:composer vexooutput:output vexohost:host)
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 lib)
  list(GET pair 1 export_name)
  if(TARGET ${lib})
    set_target_properties(${lib} PROPERTIES EXPORT_NAME ${export_name})
    # The include folders a library names are the source tree's; an installed user gets the
    # installed include folder instead (from INCLUDES DESTINATION below).
    get_target_property(dirs ${lib} INTERFACE_INCLUDE_DIRECTORIES)
    if(dirs)
      set_target_properties(${lib} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "$<BUILD_INTERFACE:${dirs}>")
    endif()
    list(APPEND vexo_installed_libraries ${lib})
  endif()
endforeach()

install(TARGETS ${vexo_installed_libraries} EXPORT vexoTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(DIRECTORY ${CMAKE_SOURCE_DIR}/include/vexo DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        COMPONENT development FILES_MATCHING PATTERN "*.h")

install(EXPORT vexoTargets NAMESPACE vexo:: DESTINATION ${VEXO_INSTALL_CMAKEDIR} COMPONENT development)
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/vexoConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/install/vexoConfig.cmake
                              INSTALL_DESTINATION ${VEXO_INSTALL_CMAKEDIR} PATH_VARS VEXO_INSTALL_MODELDIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/install/vexoConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/install/vexoConfig.cmake ${CMAKE_BINARY_DIR}/install/vexoConfigVersion.cmake
        DESTINATION ${VEXO_INSTALL_CMAKEDIR} COMPONENT development)

# pkg-config files name their folders relative to ${prefix}, so that a sysroot or a moved prefix
# still finds them.
file(RELATIVE_PATH VEXO_PC_LIBDIR ${CMAKE_INSTALL_PREFIX} ${CMAKE_INSTALL_FULL_LIBDIR})
file(RELATIVE_PATH VEXO_PC_INCLUDEDIR ${CMAKE_INSTALL_PREFIX} ${CMAKE_INSTALL_FULL_INCLUDEDIR})
file(RELATIVE_PATH VEXO_PC_MODELDIR ${CMAKE_INSTALL_PREFIX} ${VEXO_INSTALL_FULL_MODELDIR})
foreach(lib ${vexo_installed_libraries})
  configure_file(${CMAKE_SOURCE_DIR}/cmake/pkgconfig/${lib}.pc.in ${CMAKE_BINARY_DIR}/install/${lib}.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/install/${lib}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
          COMPONENT development)
endforeach()

# ---- Programs --------------------------------------------------------------------------------

# Installed outside the loader's own folders (/usr/local, a home folder), the programs and the kit
# find the libraries beside them through a run path relative to their own place, so that the
# install works without ldconfig or LD_LIBRARY_PATH and stays movable. In a system folder there is
# none, as Debian requires.
list(FIND CMAKE_PLATFORM_IMPLICIT_LINK_DIRECTORIES ${CMAKE_INSTALL_FULL_LIBDIR} vexo_libdir_is_system)
function(vexo_install_run_path target destination)
  if(vexo_libdir_is_system EQUAL -1)
    if(IS_ABSOLUTE ${destination})
      set(from ${destination})
    else()
      set(from ${CMAKE_INSTALL_PREFIX}/${destination})
    endif()
    file(RELATIVE_PATH to_libdir ${from} ${CMAKE_INSTALL_FULL_LIBDIR})
    if(to_libdir)
      set(to_libdir /${to_libdir})
    endif()
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN${to_libdir}")
  endif()
endfunction()
if(TARGET vexohost)
  vexo_install_run_path(vexohost ${CMAKE_INSTALL_LIBDIR})
endif()

foreach(tool vexo-print vexo-decode vexo-model vexo-testchart vexo-ppd)
  if(TARGET ${tool})
    vexo_install_run_path(${tool} ${CMAKE_INSTALL_BINDIR})
    install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
  endif()
endforeach()
if(TARGET vexo-printer-app)
  vexo_install_run_path(vexo-printer-app ${CMAKE_INSTALL_SBINDIR})
  install(TARGETS vexo-printer-app RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR} COMPONENT printer-app)
endif()
if(TARGET rastertovexo)
  vexo_install_run_path(rastertovexo ${VEXO_CUPS_SERVERBIN_USED}/filter)
  install(TARGETS rastertovexo RUNTIME DESTINATION ${VEXO_CUPS_SERVERBIN_USED}/filter COMPONENT driver)
endif()

# ---- Models and PPDs -------------------------------------------------------------------------

# The compiled sample models, name-list, group and change files (one .tbl per description), the
# models' vocabularies beside them (NAME.vocab.json, for the descriptions that give one) and the
# calibration lists, named from the sources so that nothing else in the build folder goes.
if(TARGET vexo_sample_models AND VEXO_SAMPLE_MODELS_DIR)
  file(GLOB vexo_model_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/models/*.json ${CMAKE_SOURCE_DIR}/models/*.ini)
  set(vexo_model_files)
  foreach(src ${vexo_model_sources})
    get_filename_component(name ${src} NAME_WE)
    get_filename_component(ext ${src} EXT)
    if(ext STREQUAL ".json")
      list(APPEND vexo_model_files ${VEXO_SAMPLE_MODELS_DIR}/${name}.tbl)
      file(READ ${src} vexo_model_text)
      string(FIND "${vexo_model_text}" "\"vocabulary\"" vexo_vocabulary_at)
      if(vexo_vocabulary_at GREATER -1)
        list(APPEND vexo_model_files ${VEXO_SAMPLE_MODELS_DIR}/${name}.vocab.json)
      endif()
    else()
      list(APPEND vexo_model_files ${VEXO_SAMPLE_MODELS_DIR}/${name}${ext})
    endif()
  endforeach()
  install(FILES ${vexo_model_files} DESTINATION ${VEXO_INSTALL_MODELDIR} COMPONENT driver)

  # The kit and the tools look for models where they were told at build time; an install whose
  # compiled-in folder is not the installed one still works with VEXO_MODEL_DIR, but say so.
  if(DEFINED VEXO_DEFAULT_MODEL_DIR AND NOT VEXO_DEFAULT_MODEL_DIR STREQUAL VEXO_INSTALL_FULL_MODELDIR)
    install(CODE "message(STATUS \"Note: the default model folder compiled in is ${VEXO_DEFAULT_MODEL_DIR}, \
not ${VEXO_INSTALL_FULL_MODELDIR}; configure with -DVEXO_DEFAULT_MODEL_DIR=${VEXO_INSTALL_FULL_MODELDIR} \
for an installed build\")" COMPONENT driver)
  endif()
endif()

if(VEXO_PPD_OUTPUT_DIR AND TARGET vexo_ppds)
  install(DIRECTORY ${VEXO_PPD_OUTPUT_DIR}/ DESTINATION ${VEXO_INSTALL_PPDDIR} COMPONENT driver
          FILES_MATCHING PATTERN "*.ppd")
endif()

# ---- Manual pages ----------------------------------------------------------------------------

add_subdirectory(${CMAKE_SOURCE_DIR}/man ${CMAKE_BINARY_DIR}/man)
