# Finds every library the project links and exposes each as one imported target (vessa::name).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Network Concurrent Multimedia Svg Test)
find_package(SQLite3 REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
find_package(OpenSSL REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
find_package(Eigen3 3.4 REQUIRED NO_MODULE)
find_package(X11 REQUIRED)

pkg_check_modules(TAGLIB REQUIRED IMPORTED_TARGET taglib)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswresample)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
pkg_check_modules(RUBBERBAND REQUIRED IMPORTED_TARGET rubberband)
pkg_check_modules(FFTW3F REQUIRED IMPORTED_TARGET fftw3f)
pkg_check_modules(SENTENCEPIECE REQUIRED IMPORTED_TARGET sentencepiece)

# OpenBLAS's OpenMP build, linked by its own path (the system default may be the pthread build):
# the model's own loops are OpenMP too, so one thread pool serves both.
find_package(OpenMP REQUIRED COMPONENTS CXX)
find_library(OPENBLAS_OPENMP_LIBRARY openblas REQUIRED NO_DEFAULT_PATH
  PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/openblas-openmp)
find_path(OPENBLAS_OPENMP_INCLUDE_DIR cblas.h REQUIRED NO_DEFAULT_PATH
  PATHS /usr/include/${CMAKE_LIBRARY_ARCHITECTURE}/openblas-openmp)
add_library(vessa::openblas UNKNOWN IMPORTED)
set_target_properties(vessa::openblas PROPERTIES IMPORTED_LOCATION ${OPENBLAS_OPENMP_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${OPENBLAS_OPENMP_INCLUDE_DIR})
# CLD2 (language of a query) ships no pkg-config file.
find_path(CLD2_INCLUDE_DIR cld2/public/compact_lang_det.h REQUIRED)
find_library(CLD2_LIBRARY cld2 REQUIRED)
add_library(vessa::cld2 UNKNOWN IMPORTED)
set_target_properties(vessa::cld2 PROPERTIES IMPORTED_LOCATION ${CLD2_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${CLD2_INCLUDE_DIR})

# libstemmer ships no pkg-config file on Debian.
find_path(STEMMER_INCLUDE_DIR libstemmer.h REQUIRED)
find_library(STEMMER_LIBRARY stemmer REQUIRED)
add_library(vessa::stemmer UNKNOWN IMPORTED)
set_target_properties(vessa::stemmer PROPERTIES IMPORTED_LOCATION ${STEMMER_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${STEMMER_INCLUDE_DIR})

# cpp-httplib: Debian ships it compiled (libcpp-httplib.so); its header must see the same feature
# macros the library was built with, or the classes' layouts differ. Only the API bench's client
# includes it: the packaged build bounds neither a request's header count nor its total time, nor
# a chunked body, so the API's listener reads HTTP itself.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
add_library(vessa::httplib INTERFACE IMPORTED)
set_target_properties(vessa::httplib PROPERTIES INTERFACE_LINK_LIBRARIES PkgConfig::HTTPLIB)

# sqlite-vec's loadable extension, installed by scripts/setup-deps into the build tree.
set(VESSA_VEC0_SO "${CMAKE_BINARY_DIR}/npm/node_modules/sqlite-vec-linux-x64/vec0.so"
    CACHE FILEPATH "The sqlite-vec loadable extension (vec0.so)")
if(NOT EXISTS "${VESSA_VEC0_SO}")
  message(FATAL_ERROR "vec0.so not found at ${VESSA_VEC0_SO}: run scripts/setup-deps first")
endif()
