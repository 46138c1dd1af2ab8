# Stand-in weights for the sound model (tests, benchmark, developers without the real files).
add_library(glap_test_weights STATIC ${CMAKE_CURRENT_LIST_DIR}/GlapTestWeights.h ${CMAKE_CURRENT_LIST_DIR}/GlapTestWeights.cpp)
vessa_common_options(glap_test_weights)
target_link_libraries(glap_test_weights PUBLIC vessa_model PRIVATE nlohmann_json::nlohmann_json)
vessa_add_tool(NAME make_glap_test_weights SOURCES ${CMAKE_CURRENT_LIST_DIR}/make_glap_test_weights.cpp
  LIBS glap_test_weights)
vessa_add_tool(NAME glap-embed SOURCES ${CMAKE_CURRENT_LIST_DIR}/glap-embed.cpp LIBS vessa_core)
