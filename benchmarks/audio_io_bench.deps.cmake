target_link_libraries(${name} PRIVATE vd_audio_engine Qt6::Core)
