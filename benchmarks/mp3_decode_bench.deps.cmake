# libmpg123 is the reference decoder this benchmark compares against.
pkg_check_modules(MPG123 REQUIRED IMPORTED_TARGET libmpg123)
target_link_libraries(${name} PRIVATE PkgConfig::MPG123)
