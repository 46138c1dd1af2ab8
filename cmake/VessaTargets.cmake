# The project's libraries and programs. Sources are added by each folder's sources.cmake
# (target_sources on these targets); link dependencies are fixed here.
set(VESSA_STUB_SOURCE ${CMAKE_BINARY_DIR}/vessa_empty.cpp)
file(WRITE ${VESSA_STUB_SOURCE} "// Keeps a library target valid before its folders add sources.\n")

function(vessa_common_options target)
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  target_compile_definitions(${target} PUBLIC VESSA_APP_ID="${VESSA_APP_ID}")
endfunction()

# Embedding model: tensors on Eigen/OpenBLAS, tokenizer, log-mel, clustering. No Qt.
add_library(vessa_model STATIC ${VESSA_STUB_SOURCE})
vessa_common_options(vessa_model)
vessa_speed_target(vessa_model model)
target_link_libraries(vessa_model PUBLIC Eigen3::Eigen vessa::openblas OpenMP::OpenMP_CXX
  PkgConfig::SENTENCEPIECE PkgConfig::FFTW3F vessa::cld2 Threads::Threads)

# Core: records, database, metadata, UCS, audio loader, library hub, indexer, search, API.
add_library(vessa_core STATIC ${VESSA_STUB_SOURCE})
vessa_common_options(vessa_core)
vessa_speed_target(vessa_core core)
set_target_properties(vessa_core PROPERTIES AUTOMOC ON)
target_link_libraries(vessa_core PUBLIC Qt6::Core Qt6::Concurrent SQLite::SQLite3 ICU::uc ICU::i18n
  OpenSSL::Crypto nlohmann_json::nlohmann_json PkgConfig::TAGLIB PkgConfig::FFMPEG PkgConfig::SNDFILE
  vessa::stemmer vessa::httplib vessa_model ${CMAKE_DL_LIBS})

# VST 3 host library: plain C++ with a flat vst3_* interface, shared by both programs.
add_library(vst3host STATIC ${VESSA_STUB_SOURCE})
vessa_common_options(vst3host)
vessa_speed_target(vst3host plain)
target_link_libraries(vst3host PUBLIC ${CMAKE_DL_LIBS} X11::X11 Threads::Threads)

# Preview engine: player, effects, export, VST 3 render.
add_library(vessa_audio STATIC ${VESSA_STUB_SOURCE})
vessa_common_options(vessa_audio)
vessa_speed_target(vessa_audio core)
set_target_properties(vessa_audio PROPERTIES AUTOMOC ON)
target_link_libraries(vessa_audio PUBLIC vessa_core vst3host Qt6::Multimedia PkgConfig::RUBBERBAND)

# Every view.
add_library(vessa_ui STATIC ${VESSA_STUB_SOURCE})
vessa_common_options(vessa_ui)
vessa_speed_target(vessa_ui ui)
set_target_properties(vessa_ui PROPERTIES AUTOMOC ON AUTORCC ON)
target_link_libraries(vessa_ui PUBLIC Qt6::Widgets Qt6::Gui Qt6::Svg Qt6::Multimedia vessa_core vessa_audio
  X11::X11 X11::Xtst)

add_executable(vessa ${CMAKE_SOURCE_DIR}/main.cpp ${CMAKE_SOURCE_DIR}/App/ThreadPolicy.h ${CMAKE_SOURCE_DIR}/App/ThreadPolicy.cpp)
vessa_common_options(vessa)
set_target_properties(vessa PROPERTIES AUTOMOC ON)
target_link_libraries(vessa PRIVATE vessa_ui)

# Copies the vec0 extension and the resources beside an executable, where the code looks for them.
set(VESSA_EXE_DIRS "" CACHE INTERNAL "")
function(vessa_place_runtime target)
  get_target_property(dir ${target} RUNTIME_OUTPUT_DIRECTORY)
  if(NOT dir)
    set(dir ${CMAKE_BINARY_DIR})
  endif()
  set(list ${VESSA_EXE_DIRS})
  list(APPEND list ${dir})
  list(REMOVE_DUPLICATES list)
  set(VESSA_EXE_DIRS ${list} CACHE INTERNAL "")
endfunction()
vessa_place_runtime(vessa)

# Called last: one target that keeps vec0.so and resources/ in every executable folder up to date.
function(vessa_finish_targets)
  set(stamps "")
  foreach(dir IN LISTS VESSA_EXE_DIRS)
    string(MD5 tag "${dir}")
    set(stamp ${CMAKE_BINARY_DIR}/runtime-${tag}.stamp)
    add_custom_command(OUTPUT ${stamp}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${VESSA_VEC0_SO} ${dir}/vec0.so
      COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
      DEPENDS ${VESSA_VEC0_SO})
    list(APPEND stamps ${stamp})
  endforeach()
  add_custom_target(vessa_runtime ALL DEPENDS ${stamps})
  add_custom_target(vessa_resources ALL
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/resources ${CMAKE_BINARY_DIR}/resources)
endfunction()
