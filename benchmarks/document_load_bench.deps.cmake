# Qt's XML stream reader and QSettings' INI format are the references.
target_link_libraries(${name} PRIVATE Qt6::Core)
