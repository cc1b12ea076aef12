# The third-party libraries the Galdrimon libraries link, all from Debian packages
# (scripts/install-deps.sh). Included by the build (cmake/Dependencies.cmake) and, installed,
# by GaldrimonConfig.cmake, so that an application's find_package(Galdrimon) finds the same
# imported targets again. In the build a missing package stops the configure; in the package
# configuration it makes find_package(Galdrimon) fail with the package's name.

if(GALDRIMON_FINDING_PACKAGE)
  include(CMakeFindDependencyMacro)
  macro(galdrimon_find_package)
    find_dependency(${ARGV})
  endmacro()
else()
  macro(galdrimon_find_package)
    find_package(${ARGV} REQUIRED)
  endmacro()
endif()

# A pkg-config module as the imported target PkgConfig::<prefix>.
macro(galdrimon_pkg_module prefix module)
  if(NOT TARGET PkgConfig::${prefix})
    if(GALDRIMON_FINDING_PACKAGE)
      pkg_check_modules(${prefix} QUIET IMPORTED_TARGET ${module})
      if(NOT ${prefix}_FOUND)
        set(${CMAKE_FIND_PACKAGE_NAME}_NOT_FOUND_MESSAGE
            "Galdrimon needs the pkg-config module ${module}, which was not found")
        set(${CMAKE_FIND_PACKAGE_NAME}_FOUND FALSE)
        return()
      endif()
    else()
      pkg_check_modules(${prefix} REQUIRED IMPORTED_TARGET ${module})
    endif()
  endif()
endmacro()

galdrimon_find_package(PkgConfig)
galdrimon_find_package(Threads)
galdrimon_find_package(ZLIB)
galdrimon_find_package(BZip2)
galdrimon_find_package(PNG)
galdrimon_find_package(JPEG)
galdrimon_find_package(TIFF)
galdrimon_find_package(EXPAT)
galdrimon_find_package(SQLite3)
galdrimon_find_package(fmt)
galdrimon_pkg_module(PROJ proj)
galdrimon_pkg_module(POLYCLIPPING polyclipping)
galdrimon_pkg_module(FREETYPE freetype2)

# libgeotiff (no pkg-config file in Debian): opens TIFF files with the GeoTIFF tags registered
# and reads the GeoKey directory.
if(NOT TARGET GeoTIFF::GeoTIFF)
  find_path(GEOTIFF_INCLUDE_DIR geotiff.h PATH_SUFFIXES geotiff libgeotiff)
  find_library(GEOTIFF_LIBRARY NAMES geotiff)
  if(NOT GEOTIFF_INCLUDE_DIR OR NOT GEOTIFF_LIBRARY)
    if(GALDRIMON_FINDING_PACKAGE)
      set(${CMAKE_FIND_PACKAGE_NAME}_NOT_FOUND_MESSAGE "Galdrimon needs libgeotiff, which was not found")
      set(${CMAKE_FIND_PACKAGE_NAME}_FOUND FALSE)
      return()
    endif()
    message(FATAL_ERROR "libgeotiff not found: install the Debian package libgeotiff-dev")
  endif()
  add_library(GeoTIFF::GeoTIFF UNKNOWN IMPORTED)
  set_target_properties(GeoTIFF::GeoTIFF PROPERTIES IMPORTED_LOCATION ${GEOTIFF_LIBRARY}
                        INTERFACE_INCLUDE_DIRECTORIES ${GEOTIFF_INCLUDE_DIR} INTERFACE_LINK_LIBRARIES TIFF::TIFF)
endif()
