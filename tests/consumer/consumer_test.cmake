# Builds and runs the applications of Galdrimon in tests/consumer the ways users do (a CTest
# script): main.cpp through the map view and a router, framework_app.cpp through the
# framework object.
#   cmake -DMODE=<mode> -DSOURCE_DIR=<galdrimon source> -DBUILD_DIR=<galdrimon build>
#         -DWORK_DIR=<folder> -DMAP=<compiled map> -DCXX=<compiler> -DBUILD_TYPE=<type>
#         [-DLAUNCHER=<ccache>] [-DGENERATOR=<generator>] [-DCXX_FLAGS=<flags>]
#         [-DCXX_FLAGS_CONFIG=<flags of the build type>] [-DC_FLAGS=...] [-DC_FLAGS_CONFIG=...]
#         -P consumer_test.cmake
# MODE map: compiles samples/sample.osm into MAP with the program SKELBOR.
# MODE install: installs the build into WORK_DIR/prefix.
# MODE find_package: builds both programs against that install and runs them on MAP.
# MODE pkg_config: compiles and links both with pkg-config's flags and runs them.
# MODE subproject: builds both with the source tree as a subfolder and runs them; only the
#   libraries they link are built.
# MODE headers: compiles every installed header alone (tests/consumer/headers).
# What README.md and docs/ show is checked by readme_test.py.
cmake_minimum_required(VERSION 3.21)

set(consumer_dir ${SOURCE_DIR}/tests/consumer)
# The programs run in the work folder; the map and the install may each come first.
file(MAKE_DIRECTORY ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
include(ProcessorCount)
ProcessorCount(jobs)
if(jobs EQUAL 0)
  set(jobs 2)
endif()

# Runs in the work folder, or in run_directory when the caller sets it.
function(run)
  if(NOT run_directory)
    set(run_directory ${WORK_DIR})
  endif()
  execute_process(COMMAND ${ARGV} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err
                  WORKING_DIRECTORY ${run_directory})
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGV}\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

function(check_png png name)
  file(READ ${png} signature LIMIT 8 HEX)
  if(NOT signature STREQUAL "89504e470d0a1a0a")
    message(FATAL_ERROR "${name}: ${png} is not a PNG file")
  endif()
  find_program(PNGCHECK pngcheck)
  if(PNGCHECK)
    run(${PNGCHECK} -q ${png})
  endif()
endfunction()

function(check_output name output)
  foreach(expected ${ARGN})
    if(NOT output MATCHES "${expected}")
      message(FATAL_ERROR "${name}: the output does not match '${expected}'")
    endif()
  endforeach()
endfunction()

# Runs both programs (in folder) on the map and checks what they print, draw and write; the
# framework's draws with the style sheet.
function(check_consumer folder name style)
  set(png ${WORK_DIR}/${name}.png)
  file(REMOVE ${png})
  run(${folder}/consumer ${MAP} ${png})
  message("${run_output}")
  check_output(${name} "${run_output}" "found: Rathaus" "address: .*Hauptstraße" "route: [0-9]+ m" "Brückenweg")
  check_png(${png} ${name})

  set(png ${WORK_DIR}/${name}_framework.png)
  # The program writes route.gpx where it runs: in its own build folder, since the modes run
  # at the same time and would otherwise remove or read each other's route.
  set(run_directory ${folder})
  file(REMOVE ${png} ${folder}/route.gpx)
  # It ends with status 0 only when the navigator has reported the arrival.
  run(${folder}/framework_app ${MAP} ${style} ${png})
  message("${run_output}")
  check_output(${name}_framework "${run_output}" "found: Rathaus" "route: [0-9]+ m, [0-9]+ s" "Brückenweg"
               "fix at [0-9]+ s: state 2, [0-9]+ s to go: [A-Z]")
  check_png(${png} ${name}_framework)
  file(READ ${folder}/route.gpx gpx LIMIT 200)
  if(NOT gpx MATCHES "<gpx")
    message(FATAL_ERROR "${name}_framework: route.gpx is not a GPX document")
  endif()
endfunction()

string(TOUPPER "${BUILD_TYPE}" build_type)
set(configure_args -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=${BUILD_TYPE} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
    "-DCMAKE_CXX_FLAGS_${build_type}=${CXX_FLAGS_CONFIG}" "-DCMAKE_C_FLAGS=${C_FLAGS}"
    "-DCMAKE_C_FLAGS_${build_type}=${C_FLAGS_CONFIG}")
if(GENERATOR)
  list(APPEND configure_args -G ${GENERATOR})
endif()
if(LAUNCHER)
  list(APPEND configure_args -DCMAKE_CXX_COMPILER_LAUNCHER=${LAUNCHER} -DCMAKE_C_COMPILER_LAUNCHER=${LAUNCHER})
endif()

if(MODE STREQUAL "map")
  run(${SKELBOR} ${SOURCE_DIR}/samples/sample.osm ${MAP})
elseif(MODE STREQUAL "install")
  file(REMOVE_RECURSE ${prefix})
  run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
  foreach(f bin/skelbor bin/galdrimon include/galdrimon/draw/Map.h include/galdrimon/import/script/ScriptValue.h
            include/galdrimon/framework/Framework.h share/galdrimon/styles/default.xml
            share/galdrimon/web/index.html share/galdrimon/web/galdrimon.js share/galdrimon/web/galdrimon.css
            lib/libgaldrimon_base.a lib/cmake/Galdrimon/GaldrimonConfig.cmake
            lib/cmake/Galdrimon/GaldrimonConfigVersion.cmake lib/pkgconfig/galdrimon.pc)
    if(NOT EXISTS ${prefix}/${f})
      message(FATAL_ERROR "the install lacks ${f}")
    endif()
  endforeach()
elseif(MODE STREQUAL "find_package")
  set(build ${WORK_DIR}/find_package)
  file(REMOVE_RECURSE ${build})
  run(${CMAKE_COMMAND} -S ${consumer_dir} -B ${build} -DCMAKE_PREFIX_PATH=${prefix} ${configure_args})
  run(${CMAKE_COMMAND} --build ${build} -j${jobs})
  check_consumer(${build} find_package ${prefix}/share/galdrimon/styles/default.xml)
elseif(MODE STREQUAL "pkg_config")
  find_program(PKG_CONFIG pkg-config REQUIRED)
  set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
  run(${PKG_CONFIG} --cflags --libs galdrimon)
  string(STRIP "${run_output}" flags)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  set(build ${WORK_DIR}/pkg_config)
  file(REMOVE_RECURSE ${build})
  file(MAKE_DIRECTORY ${build})
  run(${CXX} -O1 ${consumer_dir}/main.cpp -o ${build}/consumer ${flags})
  run(${CXX} -O1 ${consumer_dir}/framework_app.cpp -o ${build}/framework_app ${flags})
  check_consumer(${build} pkg_config ${prefix}/share/galdrimon/styles/default.xml)
elseif(MODE STREQUAL "subproject")
  set(build ${WORK_DIR}/subproject)
  file(REMOVE_RECURSE ${build})
  # The same sources and flags as the main build: with ccache, compiling them again is cheap.
  set(ENV{CCACHE_NOHASHDIR} 1)
  run(${CMAKE_COMMAND} -S ${consumer_dir} -B ${build} -DGALDRIMON_SOURCE_DIR=${SOURCE_DIR} ${configure_args})
  # A subproject builds the libraries only, and needs none of the tests' packages.
  if(EXISTS ${build}/galdrimon/tests OR EXISTS ${build}/galdrimon/bench)
    message(FATAL_ERROR "a subproject build also configured the tests or the benchmarks")
  endif()
  file(STRINGS ${build}/CMakeCache.txt looked_for REGEX "^(GTest_DIR|benchmark_DIR|FRIBIDI_|GCRYPT_|GEOS_|AGG_|CAIRO_|SHP_)")
  if(looked_for)
    message(FATAL_ERROR "a subproject build looked for the tests' packages: ${looked_for}")
  endif()
  # Only the libraries the programs link are built (not import, compiler or skelbor).
  run(${CMAKE_COMMAND} --build ${build} --target consumer framework_app -j${jobs})
  check_consumer(${build} subproject ${SOURCE_DIR}/styles/default.xml)
elseif(MODE STREQUAL "headers")
  set(build ${WORK_DIR}/headers)
  file(REMOVE_RECURSE ${build})
  run(${CMAKE_COMMAND} -S ${consumer_dir}/headers -B ${build} -DCMAKE_PREFIX_PATH=${prefix} ${configure_args})
  run(${CMAKE_COMMAND} --build ${build} -j${jobs})
else()
  message(FATAL_ERROR "unknown MODE '${MODE}'")
endif()
