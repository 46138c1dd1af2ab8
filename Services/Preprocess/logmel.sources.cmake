# The log-mel front end: plain C++ in the model library (FFTW3f, Eigen; JSON for the filter file).
target_sources(vessa_model PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/MelBatch.h
  ${CMAKE_CURRENT_LIST_DIR}/FftwPlanner.h
  ${CMAKE_CURRENT_LIST_DIR}/FftwPlanner.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GlapAudioProcessor.h
  ${CMAKE_CURRENT_LIST_DIR}/GlapAudioProcessor.cpp)
target_link_libraries(vessa_model PUBLIC nlohmann_json::nlohmann_json)
