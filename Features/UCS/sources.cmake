# Targets: vessa_ui
# The UCS category browser: its table model, the browser (page and sheet) and the UCS page.
target_sources(vessa_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/UCSBrowserModel.h
  ${CMAKE_CURRENT_LIST_DIR}/UCSBrowserModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UCSBrowserView.h
  ${CMAKE_CURRENT_LIST_DIR}/UCSBrowserView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AllUCSView.h
  ${CMAKE_CURRENT_LIST_DIR}/AllUCSView.cpp)
