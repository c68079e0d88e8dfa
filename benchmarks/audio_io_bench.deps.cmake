# alsa-lib directly: the paced floor the engine's device paths are measured against.
target_link_libraries(${name} PRIVATE vd_audio_engine Qt6::Core asound)
