# Build speed: precompiled headers, unity batches and ccache settings. Nothing here changes what
# the code does; every lever can be turned off to check that a file still compiles on its own:
#   -DVESSA_PCH=OFF     no precompiled headers (a file must include what it uses)
#   -DVESSA_UNITY=OFF   every source compiled on its own
#   -DVESSA_UNITY_EXECUTABLES=OFF  tests, tools and benchmarks compiled file by file
#
# Unity batches are made per target and per folder, in sorted order, VESSA_UNITY_BATCH files each:
# a file added to a folder only reshuffles that folder's batches, so a name clash it brings in shows
# in the folder that was touched. Two files that cannot share a translation unit (the same name in
# an anonymous namespace, a file-local macro, a using-directive) are kept apart by listing one of
# them in VESSA_UNITY_ALONE below, or a whole target in VESSA_UNITY_OFF_TARGETS.

option(VESSA_PCH "Precompiled headers for the libraries, tests, tools and benchmarks" ON)
option(VESSA_UNITY "Compile sources in per-folder unity batches" ON)
option(VESSA_UNITY_EXECUTABLES "Unity batches for tests, tools and benchmarks too, not only the libraries" ON)
set(VESSA_UNITY_BATCH 8 CACHE STRING "Sources per unity batch")

# Files compiled on their own even in a unity build (paths relative to the source folder).
set(VESSA_UNITY_ALONE
  Extensions/ShortcutValue.cpp
  Features/SearchBar/SearchCompletion.cpp
  Features/Tags/TagRecommender.cpp
  Features/Welcome/WelcomeClipFolderReminder.cpp
  Services/Library/FilenameRebuildJob.cpp
  Services/Metadata/UCSManagerInference.cpp
  Services/Preprocess/AudioEngine.cpp
  Services/Search/LocalAPIServer.cpp
  bench/VectorScanBench.cpp
  tests/App/AppProcessTest.cpp
  tests/App/QuitControllerTest.cpp
  tests/DesignSystem/SerialPaintTest.cpp
  tests/Extensions/SettingsRegistryTest.cpp
  tests/Features/FileList/MenuTest.cpp
  tests/Features/SearchBar/FilterItemsTest.cpp
  tests/Features/SearchBar/SearchViewModelTest.cpp
  tests/Features/Settings/SettingsTabsTest.cpp
  tests/Features/Settings/SettingsWindowTest.cpp
  tests/Features/VST3/Vst3RendererTest.cpp
  tests/Features/VST3/Vst3ZamTest.cpp
  tests/Services/Database/TextHitsTest.cpp
  tests/Services/Glap/GlapModelTest.cpp
  tests/Services/Metadata/BextFuzzTest.cpp
  tests/Services/Metadata/SafeMetadataWriteTest.cpp
  tests/Services/Metadata/UcsInferenceTest.cpp
  tests/Services/Preprocess/ReferenceDecodeTest.cpp
  tests/Services/Preprocess/TruePropertiesTest.cpp
  tests/Services/Search/SearchOrderTest.cpp
  tests/Services/Search/SearchWordsTest.cpp
  tools/snapshot/views/WaveformViews.cpp
)
# Files compiled without the precompiled header: they use a name that Qt defines as a macro
# (emit, signals, slots, foreach, forever) and include no Qt header themselves.
set(VESSA_PCH_SKIP
)
# Targets compiled file by file.
set(VESSA_UNITY_OFF_TARGETS
  vessa_snapshot  # each view file keeps its own world() of fixtures
)

# lld links a test executable about five times faster than GNU ld; a link is a step every test
# program pays after any change. GNU ld stays where lld is not installed.
option(VESSA_LLD "Link with lld when it is installed" ON)
if(VESSA_LLD)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld VESSA_HAVE_LLD)
  if(VESSA_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

# ccache caches compiles that use a precompiled header only with these sloppiness settings: the
# header's own macros and __DATE__/__TIME__ are covered by the .gch it hashes, and the .gch is
# always newer than the compile that starts right after it.
function(vessa_sloppy_launcher var)
  set(launcher ${${var}})
  set(i 0)
  foreach(part IN LISTS launcher)
    get_filename_component(name "${part}" NAME)
    if(name STREQUAL "ccache")
      list(INSERT launcher ${i} env
        CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime)
      set(${var} ${launcher} PARENT_SCOPE)
      return()
    endif()
    math(EXPR i "${i} + 1")
  endforeach()
endfunction()
if(VESSA_PCH)
  vessa_sloppy_launcher(CMAKE_CXX_COMPILER_LAUNCHER)
  vessa_sloppy_launcher(CMAKE_C_COMPILER_LAUNCHER)
endif()

# What each kind of target precompiles: the standard and Qt headers most of its files include.
# Only headers the target can already see (a core library gets no QtGui, the VST 3 host no Qt).
set(VESSA_PCH_STD <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstring> <expected>
  <filesystem> <functional> <map> <memory> <mutex> <optional> <span> <string> <string_view>
  <unordered_map> <utility> <vector>)
set(VESSA_PCH_CORE ${VESSA_PCH_STD} <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QFile>
  <QFileInfo> <QFuture> <QHash> <QJsonArray> <QJsonDocument> <QJsonObject> <QList> <QMutex>
  <QObject> <QPromise> <QSet> <QString> <QStringList> <QThread> <QTimer> <QUrl> <QVariant>
  <QtConcurrent/QtConcurrentRun> <nlohmann/json.hpp> <sqlite3.h>)
set(VESSA_PCH_UI ${VESSA_PCH_CORE} <QApplication> <QColor> <QEvent> <QFont> <QFrame>
  <QGuiApplication> <QHBoxLayout> <QLabel> <QLineEdit> <QMenu> <QMouseEvent> <QPainter>
  <QPainterPath> <QPixmap> <QPointer> <QProgressBar> <QPushButton> <QToolButton> <QVBoxLayout>
  <QWidget>)
set(VESSA_PCH_MODEL ${VESSA_PCH_STD} <Eigen/Core>)
set(VESSA_PCH_TEST <gtest/gtest.h> <QTemporaryDir> <QSignalSpy> <QTest>)

# vessa_speed_target(<target> <kind> [<signature>...]): kind is model, core, ui, plain (libraries)
# or test, tool, bench (executables; the signature is what they link). Executables of one kind and
# signature share one precompiled header, made by the first of them, when together they have enough
# sources to repay it.
function(vessa_speed_target target kind)
  if(NOT kind MATCHES "^(model|core|ui|plain|test|tool|bench)$")
    message(FATAL_ERROR "vessa_speed_target: unknown kind ${kind}")
  endif()
  set_property(GLOBAL APPEND PROPERTY VESSA_SPEED_TARGETS ${target})
  set_property(TARGET ${target} PROPERTY VESSA_SPEED_KIND ${kind})
  set_property(TARGET ${target} PROPERTY VESSA_SPEED_SIGNATURE "${ARGN}")
endfunction()

# The headers a target precompiles: only what it can already see (a core library gets no QtGui,
# the VST 3 host no Qt), and for executables what follows from what they link.
function(vessa_pch_headers out kind signature)
  if(kind STREQUAL "model")
    set(headers ${VESSA_PCH_MODEL})
  elseif(kind STREQUAL "core")
    set(headers ${VESSA_PCH_CORE})
  elseif(kind STREQUAL "ui")
    set(headers ${VESSA_PCH_UI})
  elseif(kind STREQUAL "plain")
    set(headers ${VESSA_PCH_STD})
  else()
    if(signature MATCHES "(^|;)(vessa_ui|GUI)(;|$)")
      set(headers ${VESSA_PCH_UI})
    elseif(signature MATCHES "(^|;)(vessa_core|vessa_audio)(;|$)")
      set(headers ${VESSA_PCH_CORE})
    elseif(signature MATCHES "(^|;)(vessa_model|glap_test_weights)(;|$)")
      set(headers ${VESSA_PCH_MODEL})
    else()
      set(headers ${VESSA_PCH_STD})
    endif()
    if(kind STREQUAL "test")
      if(signature MATCHES "(^|;)(vessa_ui|vessa_core|vessa_audio|GUI)(;|$)")
        list(APPEND headers ${VESSA_PCH_TEST})
      else()
        list(APPEND headers <gtest/gtest.h>)
      endif()
    endif()
  endif()
  list(TRANSFORM headers PREPEND "$<$<COMPILE_LANGUAGE:CXX>:")
  list(TRANSFORM headers APPEND ">")
  set(${out} ${headers} PARENT_SCOPE)
endfunction()

# How many translation units a target compiles: its unity batches, its sources outside them, and
# moc's output.
function(vessa_tu_count out target)
  get_target_property(tus ${target} VESSA_SPEED_TUS)
  if(NOT tus)
    get_target_property(sources ${target} SOURCES)
    set(tus 0)
    foreach(src IN LISTS sources)
      if(src MATCHES "\\.cpp$")
        math(EXPR tus "${tus} + 1")
      endif()
    endforeach()
  endif()
  get_target_property(automoc ${target} AUTOMOC)
  if(automoc)
    math(EXPR tus "${tus} + 1")
  endif()
  set(${out} ${tus} PARENT_SCOPE)
endfunction()

function(vessa_speed_pch)
  foreach(f IN LISTS VESSA_PCH_SKIP)
    set_property(SOURCE ${CMAKE_SOURCE_DIR}/${f} PROPERTY SKIP_PRECOMPILE_HEADERS ON)
  endforeach()
  get_property(targets GLOBAL PROPERTY VESSA_SPEED_TARGETS)
  set(keys "")
  foreach(target IN LISTS targets)
    get_target_property(kind ${target} VESSA_SPEED_KIND)
    get_target_property(signature ${target} VESSA_SPEED_SIGNATURE)
    if(kind MATCHES "^(model|core|ui|plain)$")
      # Each library makes its own (none shares another's flags).
      set(key ${target})
    else()
      string(MD5 key "${kind};${signature}")
    endif()
    list(APPEND keys ${key})
    list(APPEND members_${key} ${target})
    vessa_tu_count(n ${target})
    if(NOT DEFINED count_${key})
      set(count_${key} 0)
    endif()
    math(EXPR count_${key} "${count_${key}} + ${n}")
  endforeach()
  if(keys)
    list(REMOVE_DUPLICATES keys)
  endif()
  foreach(key IN LISTS keys)
    # A header made for a few translation units costs more than it saves.
    if(count_${key} LESS 4)
      continue()
    endif()
    list(POP_FRONT members_${key} host)
    get_target_property(kind ${host} VESSA_SPEED_KIND)
    get_target_property(signature ${host} VESSA_SPEED_SIGNATURE)
    vessa_pch_headers(headers ${kind} "${signature}")
    target_precompile_headers(${host} PRIVATE ${headers})
    foreach(target IN LISTS members_${key})
      target_precompile_headers(${target} REUSE_FROM ${host})
    endforeach()
  endforeach()
endfunction()

# Called once every target has its sources: puts each registered target's sources into unity
# batches, per folder.
# An executable none of whose sources (nor a header of the same name beside one) declares a
# Q_OBJECT, Q_GADGET or Q_NAMESPACE needs no moc: without AUTOMOC it compiles no empty moc
# collection, which with the precompiled header cost about as much as a small test file.
function(vessa_drop_idle_automoc target)
  get_target_property(automoc ${target} AUTOMOC)
  if(NOT automoc)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  foreach(src IN LISTS sources)
    if(src MATCHES "^\\$<" OR NOT IS_ABSOLUTE "${src}" OR src MATCHES "^${CMAKE_BINARY_DIR}/")
      return() # generated or computed: keep moc, to be safe
    endif()
    if(NOT src MATCHES "\\.(cpp|h)$")
      continue()
    endif()
    set(candidates "${src}")
    string(REGEX REPLACE "\\.cpp$" ".h" header "${src}")
    if(NOT header STREQUAL src AND EXISTS "${header}")
      list(APPEND candidates "${header}")
    endif()
    foreach(f IN LISTS candidates)
      file(STRINGS "${f}" hits REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE|\\.moc\"" LIMIT_COUNT 1)
      if(hits)
        return()
      endif()
    endforeach()
  endforeach()
  set_property(TARGET ${target} PROPERTY AUTOMOC OFF)
endfunction()

function(vessa_speed_finish)
  get_property(targets GLOBAL PROPERTY VESSA_SPEED_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(kind ${target} VESSA_SPEED_KIND)
    if(kind MATCHES "^(test|tool|bench)$")
      vessa_drop_idle_automoc(${target})
    endif()
    # moc reads only the target's own headers, and no library generates a header at build time:
    # a target's moc and compiles need not wait until every library it links is built.
    set_property(TARGET ${target} PROPERTY AUTOGEN_ORIGIN_DEPENDS OFF)
  endforeach()
  if(VESSA_UNITY)
    vessa_speed_unity()
  endif()
  # After the batches: whether a header pays depends on how many units will include it.
  if(VESSA_PCH)
    vessa_speed_pch()
  endif()
endfunction()

function(vessa_speed_unity)
  set(alone "")
  foreach(f IN LISTS VESSA_UNITY_ALONE)
    list(APPEND alone ${CMAKE_SOURCE_DIR}/${f})
  endforeach()
  get_property(targets GLOBAL PROPERTY VESSA_SPEED_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(kind ${target} VESSA_SPEED_KIND)
    if(target IN_LIST VESSA_UNITY_OFF_TARGETS
       OR (NOT VESSA_UNITY_EXECUTABLES AND kind MATCHES "^(test|tool|bench)$"))
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    set(dirs "")
    foreach(src IN LISTS sources)
      if(NOT src MATCHES "\\.cpp$" OR src MATCHES "^\\$<" OR NOT IS_ABSOLUTE "${src}")
        continue()
      endif()
      cmake_path(NORMAL_PATH src)
      if(src IN_LIST alone OR src MATCHES "^${CMAKE_BINARY_DIR}/")
        continue()
      endif()
      get_filename_component(dir "${src}" DIRECTORY)
      string(MD5 dkey "${dir}")
      string(SUBSTRING "${dkey}" 0 10 dkey)
      list(APPEND dirs ${dkey})
      list(APPEND files_${dkey} "${src}")
    endforeach()
    if(NOT dirs)
      continue()
    endif()
    list(REMOVE_DUPLICATES dirs)
    set(grouped FALSE)
    set(tus 0)
    foreach(src IN LISTS sources)
      if(src MATCHES "\\.cpp$")
        math(EXPR tus "${tus} + 1")
      endif()
    endforeach()
    foreach(dkey IN LISTS dirs)
      set(files ${files_${dkey}})
      unset(files_${dkey})
      list(SORT files)
      list(LENGTH files n)
      if(n LESS 2)
        continue()
      endif()
      math(EXPR tus "${tus} - ${n} + (${n} + ${VESSA_UNITY_BATCH} - 1) / ${VESSA_UNITY_BATCH}")
      set(i 0)
      foreach(f IN LISTS files)
        math(EXPR batch "${i} / ${VESSA_UNITY_BATCH}")
        # A source two targets share keeps the batch the last of them gave it; any grouping works.
        set_property(SOURCE "${f}" PROPERTY UNITY_GROUP "${dkey}_${batch}")
        math(EXPR i "${i} + 1")
      endforeach()
      set(grouped TRUE)
    endforeach()
    if(grouped)
      set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP
        VESSA_SPEED_TUS ${tus})
      if(kind MATCHES "^(test|tool|bench)$")
        # A .cpp included into a batch reads to GCC as a header, so a test fixture in an anonymous
        # namespace draws a warning that means nothing for a file that is its own program part.
        target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
      endif()
    endif()
  endforeach()
endfunction()
