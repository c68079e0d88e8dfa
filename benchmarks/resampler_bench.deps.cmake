# libsoxr is the reference the rate converter is measured against.
target_link_libraries(${name} PRIVATE soxr)
