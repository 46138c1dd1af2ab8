# Targets: vessa_core, vessa_model, vessa_audio
# The audio loader: TagLib, FFmpeg and libsndfile behind one QtCore interface.
target_sources(vessa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/AppModelFiles.h
  ${CMAKE_CURRENT_LIST_DIR}/AppModelFiles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AudioData.h
  ${CMAKE_CURRENT_LIST_DIR}/AudioData.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AudioEngine.h
  ${CMAKE_CURRENT_LIST_DIR}/AudioEngine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AudioLoader.h
  ${CMAKE_CURRENT_LIST_DIR}/AudioLoaderFastMetadata.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AudioLoaderDecode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FallbackDecoder.h
  ${CMAKE_CURRENT_LIST_DIR}/FallbackDecoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OggLastGranule.h
  ${CMAKE_CURRENT_LIST_DIR}/OggLastGranule.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MonoResampler.h
  ${CMAKE_CURRENT_LIST_DIR}/MonoResampler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PcmBuffer.h
  ${CMAKE_CURRENT_LIST_DIR}/PcmBuffer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PcmSource.h
  ${CMAKE_CURRENT_LIST_DIR}/RawAudioBufferData.h)

# The log-mel front end: plain C++ in the model library (FFTW3f, Eigen; JSON for the filter file).
target_sources(vessa_model PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/FftwPlanner.h
  ${CMAKE_CURRENT_LIST_DIR}/FftwPlanner.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GlapAudioProcessor.h
  ${CMAKE_CURRENT_LIST_DIR}/GlapAudioProcessor.cpp)
target_link_libraries(vessa_model PUBLIC nlohmann_json::nlohmann_json)

# The sound model's window clusterer (plain C++, in the model library).
target_sources(vessa_model PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/SemanticClusterer.h
  ${CMAKE_CURRENT_LIST_DIR}/SemanticClusterer.cpp)

# What the effects' offline renderers share (the output budget, planar allocation, the Rubber Band
# loop): in the preview engine, which links Rubber Band.
target_sources(vessa_audio PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/RenderSupport.h
  ${CMAKE_CURRENT_LIST_DIR}/RenderSupport.cpp)
