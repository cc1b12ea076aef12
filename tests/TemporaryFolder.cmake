# The temporary folder of the tests (TMPDIR while CTest runs them), given as FOLDER.
#   cmake -DFOLDER=<folder> -DSTEP=make -P TemporaryFolder.cmake
#     makes it new and empty, before the tests;
#   cmake -DFOLDER=<folder> -DSTEP=check -P TemporaryFolder.cmake
#     fails, naming what is in it, unless it is still empty after them: every test and fuzz
#     target removes what it puts into the temporary folder. The leftovers stay until the next
#     run, to be looked at.
if(NOT FOLDER)
  message(FATAL_ERROR "FOLDER not given")
endif()
if(STEP STREQUAL "make")
  file(REMOVE_RECURSE "${FOLDER}")
  file(MAKE_DIRECTORY "${FOLDER}")
elseif(STEP STREQUAL "check")
  file(GLOB_RECURSE leftovers LIST_DIRECTORIES true RELATIVE "${FOLDER}" "${FOLDER}/*")
  if(leftovers)
    list(SORT leftovers)
    list(JOIN leftovers "\n  " text)
    message(FATAL_ERROR "the tests left files in their temporary folder ${FOLDER}:\n  ${text}")
  endif()
else()
  message(FATAL_ERROR "STEP must be make or check")
endif()
