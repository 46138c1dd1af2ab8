# VST 3 host tests. The plug-ins they load are built here from our own fixture sources, into
# bundles with the Linux layout (Name.vst3/Contents/x86_64-linux/Name.so).
set(VST3_FIXTURES ${CMAKE_BINARY_DIR}/tests/vst3)
set(VST3_FIXTURE_TARGETS "")

function(vst3_fixture_bundle bundle folder source)
  set(target vst3fixture_${bundle})
  add_library(${target} MODULE ${source})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(${target} PRIVATE -Wall -Wno-unused-parameter)
  target_compile_definitions(${target} PRIVATE ${ARGN})
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME ${bundle}
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    LIBRARY_OUTPUT_DIRECTORY ${VST3_FIXTURES}/${folder}/${bundle}.vst3/Contents/x86_64-linux)
  set(VST3_FIXTURE_TARGETS ${VST3_FIXTURE_TARGETS} ${target} PARENT_SCOPE)
endfunction()

set(fixture_dir ${CMAKE_CURRENT_LIST_DIR}/fixtures)
vst3_fixture_bundle(HostTestFx host ${fixture_dir}/HostTestFx.cpp)
vst3_fixture_bundle(Echo host ${fixture_dir}/MiniBundle.cpp MINI_ECHO)
vst3_fixture_bundle(Plain host ${fixture_dir}/MiniBundle.cpp MINI_PLAIN)
vst3_fixture_bundle(NoFactory host ${fixture_dir}/MiniBundle.cpp MINI_NO_FACTORY)
vst3_fixture_bundle(NullFactory host ${fixture_dir}/MiniBundle.cpp MINI_NULL_FACTORY)
vst3_fixture_bundle(BadEntry host ${fixture_dir}/MiniBundle.cpp MINI_BAD_ENTRY)
vst3_fixture_bundle(Throw host ${fixture_dir}/MiniBundle.cpp MINI_THROW)
vst3_fixture_bundle(Absurd host ${fixture_dir}/MiniBundle.cpp MINI_ABSURD)
# A bundle folder with no executable in it.
file(MAKE_DIRECTORY ${VST3_FIXTURES}/host/Empty.vst3/Contents/x86_64-linux)
# Only Lumbra loads these: they print, crash or hang.
vst3_fixture_bundle(Chatty lumbra-print ${fixture_dir}/MiniBundle.cpp MINI_CHATTY)
vst3_fixture_bundle(Escape lumbra-escape ${fixture_dir}/MiniBundle.cpp MINI_ESCAPE)
vst3_fixture_bundle(Crash lumbra-crash ${fixture_dir}/MiniBundle.cpp MINI_CRASH)
vst3_fixture_bundle(Hang lumbra-hang ${fixture_dir}/MiniBundle.cpp MINI_HANG)
# Good bundles (named after themselves) between ones that crash, hang, abort or crash until fixed.
set(VST3_MIXED_BUNDLES "")
foreach(entry Alpha:MINI_ECHO Bravo:MINI_CRASH Charlie:MINI_ECHO Delta:MINI_HANG Foxtrot:MINI_ECHO
             Golf:MINI_ABORT Hotel:MINI_FLAKY India:MINI_ECHO)
  string(REPLACE ":" ";" fields ${entry})
  list(GET fields 0 bundle)
  list(GET fields 1 mode)
  vst3_fixture_bundle(${bundle} scan-mixed ${fixture_dir}/MiniBundle.cpp ${mode})
  list(APPEND VST3_MIXED_BUNDLES vst3fixture_${bundle})
endforeach()

vessa_add_test(NAME test_vst3
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/Vst3ScanTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Vst3HostObjectsTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Vst3RendererTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Vst3EditorTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/LumbraTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Vst3ZamTest.cpp
  LIBS vst3host)
target_compile_definitions(test_vst3 PRIVATE VST3_FIXTURES="${VST3_FIXTURES}" LUMBRA_EXE="$<TARGET_FILE:lumbra>")
add_dependencies(test_vst3 lumbra ${VST3_FIXTURE_TARGETS})

vessa_add_test(NAME test_vst3_x11
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/Vst3X11EditorTest.cpp
  LIBS vst3host X11::X11
  LABELS x11)
