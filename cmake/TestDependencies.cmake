# What the tests and the benchmarks need beyond the libraries' own dependencies: found only
# when they are built (included by tests/ and bench/, each in its own directory scope).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
# FriBidi: a reference for the bidirectional reordering and Arabic shaping; the libraries
# never link it.
pkg_check_modules(FRIBIDI REQUIRED IMPORTED_TARGET fribidi)
# libgcrypt: an independent Twofish for the tests and benchmarks of encrypted map files; the
# libraries never link it.
pkg_check_modules(GCRYPT REQUIRED IMPORTED_TARGET libgcrypt)
# GEOS: a reference for the Voronoi diagrams.
pkg_check_modules(GEOS REQUIRED IMPORTED_TARGET geos)

# Test-support headers shared by several test folders and by the benchmarks, included by
# their plain names. Header only; each header needs the library of its own includes, which
# its users link anyway.
if(NOT TARGET galdrimon_test_support)
  add_library(galdrimon_test_support INTERFACE)
  target_include_directories(galdrimon_test_support INTERFACE ${PROJECT_SOURCE_DIR}/tests/support)
endif()
