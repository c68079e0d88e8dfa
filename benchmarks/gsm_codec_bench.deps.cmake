# libgsm is the reference GSM 06.10 codec this benchmark compares against.
target_link_libraries(${name} PRIVATE gsm)
