# The project's third-party libraries, all from Debian packages (scripts/install-deps.sh).
# What the libraries link is in GaldrimonDependencies.cmake (installed with the package);
# the tests and benchmarks find their own, only when they are built.
include(${CMAKE_CURRENT_LIST_DIR}/GaldrimonDependencies.cmake)
# rapidxml is header-only and used inside library sources only.
find_path(RAPIDXML_INCLUDE_DIR rapidxml.hpp PATH_SUFFIXES rapidxml REQUIRED)
# libosmium and protozero are header-only and used inside library sources only (the PBF
# reader, import/OsmPbfReader.cpp).
find_path(OSMIUM_INCLUDE_DIR osmium/io/pbf_input.hpp REQUIRED)
find_path(PROTOZERO_INCLUDE_DIR protozero/pbf_reader.hpp REQUIRED)
