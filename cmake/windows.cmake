# The Windows build (cross-built with cmake/mingw-w64-x86_64.cmake): the same
# client above client/platform/, the Win32 backend below it and the GDI glyph
# rasteriser. Linked statically: vintra.exe needs only DLLs every Windows has.
# The server and the tools are Linux programs and are not part of it.
enable_language(RC)
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601 _USE_MATH_DEFINES)
add_link_options(-static)  # libgcc, libstdc++ and winpthread included

set(PLATFORM_COMMON client/platform/plat_win32_sys.cpp client/platform/plat_win32_net.cpp
  client/platform/plat_shared.cpp)

add_library(vintra_client STATIC ${CLIENT_SOURCES} client/gfx/txt_gdi.cpp ${PLATFORM_COMMON})
target_include_directories(vintra_client PUBLIC client)
target_link_libraries(vintra_client PUBLIC opengl32 gdi32 ws2_32 winmm shell32 user32 kernel32
  Threads::Threads)

add_library(vintra_platform_win32 STATIC client/platform/plat_win32.cpp client/platform/plat_win32_wave.cpp)
target_link_libraries(vintra_platform_win32 PUBLIC vintra_client)

add_library(vintra_platform_null STATIC client/platform/plat_null.cpp)
target_link_libraries(vintra_platform_null PUBLIC vintra_client)

# The icon is drawn by the program's own painter, on the build machine
# (scripts/build-windows runs build/vintra-icon); the resource script needs its path.
set(VINTRA_ICON "${CMAKE_BINARY_DIR}/vintra.ico" CACHE FILEPATH "The program's icon, made by vintra-icon")
configure_file(client/platform/vintra.rc.in ${CMAKE_BINARY_DIR}/vintra.rc @ONLY)
set_source_files_properties(${CMAKE_BINARY_DIR}/vintra.rc PROPERTIES
  OBJECT_DEPENDS "${VINTRA_ICON};${CMAKE_SOURCE_DIR}/client/platform/vintra.manifest")

add_executable(vintra WIN32 client/main.cpp ${CMAKE_BINARY_DIR}/vintra.rc)
target_link_libraries(vintra PRIVATE -Wl,--start-group vintra_client vintra_platform_win32 -Wl,--end-group)

enable_testing()
add_subdirectory(tests/win)
add_subdirectory(packaging/windows)
