add_library(vessa_test_main_core STATIC ${CMAKE_CURRENT_LIST_DIR}/TestMainCore.cpp)
target_link_libraries(vessa_test_main_core PUBLIC Qt6::Core GTest::gtest)
add_library(vessa_test_main_gui STATIC ${CMAKE_CURRENT_LIST_DIR}/TestMainGui.cpp)
target_link_libraries(vessa_test_main_gui PUBLIC Qt6::Widgets GTest::gtest)
