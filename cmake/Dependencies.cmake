# The project's third-party libraries, all from Debian packages (scripts/install-deps.sh).
find_package(PkgConfig REQUIRED)
find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(TIFF REQUIRED)
# libgeotiff (no pkg-config file in Debian): opens TIFF files with the GeoTIFF tags registered
# and reads the GeoKey directory.
find_path(GEOTIFF_INCLUDE_DIR geotiff.h PATH_SUFFIXES geotiff libgeotiff REQUIRED)
find_library(GEOTIFF_LIBRARY NAMES geotiff REQUIRED)
add_library(GeoTIFF::GeoTIFF UNKNOWN IMPORTED)
set_target_properties(GeoTIFF::GeoTIFF PROPERTIES IMPORTED_LOCATION ${GEOTIFF_LIBRARY}
                      INTERFACE_INCLUDE_DIRECTORIES ${GEOTIFF_INCLUDE_DIR} INTERFACE_LINK_LIBRARIES TIFF::TIFF)
find_package(EXPAT REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(fmt REQUIRED)
find_package(Threads REQUIRED)
# The include check of the layers runs as a test (scripts/check_layers.py).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
pkg_check_modules(PROJ REQUIRED IMPORTED_TARGET proj)
pkg_check_modules(POLYCLIPPING REQUIRED IMPORTED_TARGET polyclipping)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
find_path(RAPIDXML_INCLUDE_DIR rapidxml.hpp PATH_SUFFIXES rapidxml REQUIRED)
find_package(GTest REQUIRED)
if(GALDRIMON_BENCH)
  find_package(benchmark REQUIRED)
endif()
# FriBidi: a reference for the bidirectional reordering and Arabic shaping, in the tests and
# the benchmarks only; the libraries never link it.
pkg_check_modules(FRIBIDI REQUIRED IMPORTED_TARGET fribidi)
# libgcrypt: an independent Twofish for the tests and benchmarks of encrypted map files only;
# the libraries never link it.
pkg_check_modules(GCRYPT REQUIRED IMPORTED_TARGET libgcrypt)
# GEOS: a reference for the Voronoi diagrams, in the tests and the benchmarks only.
pkg_check_modules(GEOS REQUIRED IMPORTED_TARGET geos)
