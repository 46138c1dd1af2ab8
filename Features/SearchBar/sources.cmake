# Targets: vessa_core, vessa_ui
# The search bar's widgets (vessa_ui) and the tag interface it reads (core).
target_sources(vessa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/TagSource.h)
target_sources(vessa_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ClickableWidget.h
  ${CMAKE_CURRENT_LIST_DIR}/CriteriaAccess.h
  ${CMAKE_CURRENT_LIST_DIR}/VessaTextField.h
  ${CMAKE_CURRENT_LIST_DIR}/VessaTextField.cpp
  ${CMAKE_CURRENT_LIST_DIR}/QueryPills.h
  ${CMAKE_CURRENT_LIST_DIR}/QueryPills.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CompletionItem.h
  ${CMAKE_CURRENT_LIST_DIR}/CompletionItem.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SearchCompletion.h
  ${CMAKE_CURRENT_LIST_DIR}/SearchCompletion.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UniversalMenuView.h
  ${CMAKE_CURRENT_LIST_DIR}/UniversalMenuView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SearchHeaderView.h
  ${CMAKE_CURRENT_LIST_DIR}/SearchHeaderView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SearchHeaderViewMenu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SearchHeaderViewKeys.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FilterBarView.h
  ${CMAKE_CURRENT_LIST_DIR}/FilterBarView.cpp)

# The search state model and the search history (core, no widgets).
target_sources(vessa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/SearchViewModel.h
  ${CMAKE_CURRENT_LIST_DIR}/SearchViewModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SearchHistoryManager.h
  ${CMAKE_CURRENT_LIST_DIR}/SearchHistoryManager.cpp)
