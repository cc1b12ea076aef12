# The layers of the library folders: cmake/Layers.txt names each folder with the folders it
# depends on directly (the include check scripts/check_layers.py reads the same file).
set(GALDRIMON_LAYERS_FILE ${PROJECT_SOURCE_DIR}/cmake/Layers.txt)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${GALDRIMON_LAYERS_FILE})
# A folder may be a subfolder of another ("routing/ContractionHierarchy"); its library is
# galdrimon_<folder with "_" for "/"> and its sources are left out of the parent's library.
file(STRINGS ${GALDRIMON_LAYERS_FILE} layer_lines REGEX "^[A-Za-z/]+:")
set(GALDRIMON_LAYER_FOLDERS)
foreach(line ${layer_lines})
  string(REGEX REPLACE "#.*" "" line "${line}")
  string(REGEX REPLACE "^([A-Za-z/]+):.*" "\\1" layer_folder "${line}")
  string(REGEX REPLACE "^[A-Za-z/]+:(.*)" "\\1" layer_deps "${line}")
  string(REGEX MATCHALL "[A-Za-z/]+" layer_deps "${layer_deps}")
  set(GALDRIMON_LAYER_DEPS_${layer_folder} ${layer_deps})
  set(GALDRIMON_LAYER_KNOWN_${layer_folder} ON)
  list(APPEND GALDRIMON_LAYER_FOLDERS ${layer_folder})
endforeach()

# The target name part of a folder: "routing/ContractionHierarchy" gives
# "routing_ContractionHierarchy".
function(galdrimon_layer_name folder out)
  string(REPLACE "/" "_" name "${folder}")
  set(${out} ${name} PARENT_SCOPE)
endfunction()

# Where an install puts the headers: include/galdrimon/<folder>/File.h, found by the
# include "<folder>/File.h" that the headers make of each other.
set(GALDRIMON_INSTALL_INCLUDE_DIR ${CMAKE_INSTALL_INCLUDEDIR}/galdrimon)
# The libraries defined so far, lowest first (the link order is the reverse).
set_property(GLOBAL PROPERTY GALDRIMON_LIBRARIES "")

# galdrimon_library(folder packages...): a static library galdrimon_<folder> from the
# sources of that folder and its subfolders (main/ excepted, which holds programs), linked
# to the folders cmake/Layers.txt names for it and to the given third-party packages.
# Headers sit beside the sources and are included as "folder/File.h"; they are installed
# under include/galdrimon/<folder>/. An application names the library Galdrimon::<folder>,
# both from an install (find_package) and in a build that adds this project as a subfolder.
function(galdrimon_library folder)
  if(NOT GALDRIMON_LAYER_KNOWN_${folder})
    message(FATAL_ERROR "galdrimon_library(${folder}): the folder is not listed in ${GALDRIMON_LAYERS_FILE}")
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${PROJECT_SOURCE_DIR}/${folder}/*.cpp ${PROJECT_SOURCE_DIR}/${folder}/*.c)
  list(FILTER sources EXCLUDE REGEX "/${folder}/main/")
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.h)
  list(FILTER headers EXCLUDE REGEX "/${folder}/main/")
  foreach(other ${GALDRIMON_LAYER_FOLDERS})
    string(FIND "${other}" "${folder}/" at)
    if(at EQUAL 0)
      list(FILTER sources EXCLUDE REGEX "/${other}/")
      list(FILTER headers EXCLUDE REGEX "/${other}/")
    endif()
  endforeach()
  if(NOT sources)
    return()
  endif()
  galdrimon_layer_name(${folder} name)
  set(deps)
  foreach(dep ${GALDRIMON_LAYER_DEPS_${folder}})
    galdrimon_layer_name(${dep} dep_name)
    if(NOT TARGET galdrimon_${dep_name})
      message(FATAL_ERROR "galdrimon_library(${folder}): galdrimon_${dep_name} must be defined first")
    endif()
    list(APPEND deps galdrimon_${dep_name})
  endforeach()
  add_library(galdrimon_${name} STATIC ${sources})
  add_library(Galdrimon::${name} ALIAS galdrimon_${name})
  set_target_properties(galdrimon_${name} PROPERTIES EXPORT_NAME ${name})
  target_compile_features(galdrimon_${name} PUBLIC cxx_std_20)
  target_include_directories(galdrimon_${name} PUBLIC
                             $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
                             $<INSTALL_INTERFACE:${GALDRIMON_INSTALL_INCLUDE_DIR}>)
  target_include_directories(galdrimon_${name} SYSTEM PRIVATE ${RAPIDXML_INCLUDE_DIR})
  target_link_libraries(galdrimon_${name} PUBLIC ${deps} ${ARGN} Threads::Threads)

  set_property(GLOBAL APPEND PROPERTY GALDRIMON_LIBRARIES ${name})
  if(NOT GALDRIMON_INSTALL)
    return()
  endif()
  foreach(header ${headers})
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${header})
    get_filename_component(relative_dir ${relative} DIRECTORY)
    install(FILES ${header} DESTINATION ${GALDRIMON_INSTALL_INCLUDE_DIR}/${relative_dir} COMPONENT Development)
  endforeach()
  install(TARGETS galdrimon_${name} EXPORT GaldrimonTargets
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)
endfunction()

# The library that links them all (Galdrimon::galdrimon), the CMake package and the
# pkg-config file. Called once every library is defined.
function(galdrimon_package)
  get_property(folders GLOBAL PROPERTY GALDRIMON_LIBRARIES)
  add_library(galdrimon INTERFACE)
  add_library(Galdrimon::galdrimon ALIAS galdrimon)
  set(libs)
  foreach(folder ${folders})
    target_link_libraries(galdrimon INTERFACE galdrimon_${folder})
    list(PREPEND libs "-lgaldrimon_${folder}")
  endforeach()
  if(NOT GALDRIMON_INSTALL)
    return()
  endif()
  install(TARGETS galdrimon EXPORT GaldrimonTargets)

  include(CMakePackageConfigHelpers)
  set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Galdrimon)
  install(EXPORT GaldrimonTargets NAMESPACE Galdrimon:: DESTINATION ${package_dir} COMPONENT Development)
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/GaldrimonConfig.cmake.in
                                ${PROJECT_BINARY_DIR}/GaldrimonConfig.cmake INSTALL_DESTINATION ${package_dir})
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/GaldrimonConfigVersion.cmake
                                   VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/GaldrimonConfig.cmake ${PROJECT_BINARY_DIR}/GaldrimonConfigVersion.cmake
                ${PROJECT_SOURCE_DIR}/cmake/GaldrimonDependencies.cmake
          DESTINATION ${package_dir} COMPONENT Development)

  string(JOIN " " GALDRIMON_PC_LIBS ${libs})
  file(RELATIVE_PATH GALDRIMON_PC_UP /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/galdrimon.pc.in ${PROJECT_BINARY_DIR}/galdrimon.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/galdrimon.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT Development)
endfunction()
