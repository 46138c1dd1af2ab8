# `cmake --install build --prefix P` and `cpack -G DEB`: the layout a Linux desktop expects.
# The programs find everything relative to their own executable, so the paths below are fixed
# (not GNUInstallDirs', whose lib folder depends on the distribution) and must stay in step with
# the lookups in Extensions/Resources.cpp, sqliteVec/SqliteVec.cpp and Features/VST3/VST3Manager.cpp.
set(VESSA_INSTALL_RESOURCES share/vessa)
set(VESSA_INSTALL_SCANNER libexec/vessa)
set(VESSA_INSTALL_VEC0 lib/vessa)

install(TARGETS vessa RUNTIME DESTINATION bin)
install(TARGETS lumbra RUNTIME DESTINATION ${VESSA_INSTALL_SCANNER})
install(FILES ${VESSA_VEC0_SO} DESTINATION ${VESSA_INSTALL_VEC0} RENAME vec0.so)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/resources/ DESTINATION ${VESSA_INSTALL_RESOURCES})

# The audio types the loader reads (its engine, fixed and fallback extension lists), as the
# shared MIME database names them; extensions with no audio type of their own are left out.
set(VESSA_DESKTOP_MIME_TYPES
  audio/x-wav audio/x-aiff audio/x-aifc audio/flac audio/ogg audio/x-vorbis+ogg audio/x-flac+ogg
  audio/x-opus+ogg audio/x-speex+ogg audio/x-speex audio/mpeg audio/mp2 audio/mp4 audio/x-m4b
  audio/x-m4r audio/aac audio/ac3 audio/AMR audio/basic audio/x-ape audio/x-musepack audio/x-tta
  audio/x-wavpack audio/x-dff audio/x-dsf audio/x-voc audio/x-xi audio/x-it audio/x-xm audio/x-s3m
  audio/x-stm audio/x-mod)
list(JOIN VESSA_DESKTOP_MIME_TYPES ";" VESSA_DESKTOP_MIME_TYPES)
string(APPEND VESSA_DESKTOP_MIME_TYPES ";")
set(VESSA_DESKTOP_FILE ${CMAKE_BINARY_DIR}/install/${VESSA_APP_ID}.desktop)
set(VESSA_METAINFO_FILE ${CMAKE_BINARY_DIR}/install/${VESSA_APP_ID}.metainfo.xml)
configure_file(${CMAKE_SOURCE_DIR}/cmake/install/vessa.desktop.in ${VESSA_DESKTOP_FILE} @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/cmake/install/vessa.metainfo.xml.in ${VESSA_METAINFO_FILE} @ONLY)
install(FILES ${VESSA_DESKTOP_FILE} DESTINATION share/applications)
install(FILES ${VESSA_METAINFO_FILE} DESTINATION share/metainfo)
install(FILES ${CMAKE_SOURCE_DIR}/resources/AppIcon/Vessa.svg
  DESTINATION share/icons/hicolor/scalable/apps RENAME ${VESSA_APP_ID}.svg)

# The Debian package installs under /usr; its dependencies come from the binaries' own links.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vessa)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Library manager for sound effects and music samples")
set(CPACK_PACKAGE_DESCRIPTION
  "Vessa indexes folders of audio into a local library, finds sounds by name, metadata, \
description or similarity, and previews them with effects and VST 3 plug-ins. \
Lumbra, its VST 3 plug-in scanner, is included.")
set(CPACK_PACKAGE_VENDOR "Vessa developers")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Release builds carry debug sections of a few hundred megabytes; the package goes without.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${VESSA_BUILD_NUMBER})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Vessa developers")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
