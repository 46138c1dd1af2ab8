# The one reveal-in-file-manager service (QtDBus).
find_package(Qt6 REQUIRED COMPONENTS DBus)
target_sources(vessa_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/FileManagerReveal.h
  ${CMAKE_CURRENT_LIST_DIR}/FileManagerReveal.cpp)
target_link_libraries(vessa_ui PUBLIC Qt6::DBus)
