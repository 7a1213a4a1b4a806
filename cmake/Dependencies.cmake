# Every library the tree links, found once here. pkg-config targets are IMPORTED, so their
# headers count as system headers and their warnings never fail a -Werror build.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
if(TB_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
  find_package(benchmark QUIET)
endif()

find_package(wxWidgets 3.2 REQUIRED COMPONENTS core base adv)
add_library(tb_wx INTERFACE)
target_include_directories(tb_wx SYSTEM INTERFACE ${wxWidgets_INCLUDE_DIRS})
target_compile_definitions(tb_wx INTERFACE ${wxWidgets_DEFINITIONS})
target_compile_options(tb_wx INTERFACE ${wxWidgets_CXX_FLAGS})
target_link_libraries(tb_wx INTERFACE ${wxWidgets_LIBRARIES})

pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswresample)
# The player binds FFmpeg at run time (platform/audio/ffmpeg_binding.h): it builds with the
# headers alone. Tests that make their fixtures with FFmpeg link PkgConfig::FFMPEG themselves.
add_library(tb_ffmpeg_headers INTERFACE)
target_include_directories(tb_ffmpeg_headers SYSTEM INTERFACE ${FFMPEG_INCLUDE_DIRS})
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(SOUNDTOUCH REQUIRED IMPORTED_TARGET soundtouch)
pkg_check_modules(FLUIDSYNTH REQUIRED IMPORTED_TARGET fluidsynth)
pkg_check_modules(CDIO REQUIRED IMPORTED_TARGET libcdio libcdio_cdda libcdio_paranoia)
pkg_check_modules(MYSOFA REQUIRED IMPORTED_TARGET libmysofa)
pkg_check_modules(SECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(SQLITE REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(PUGIXML REQUIRED IMPORTED_TARGET pugixml)
pkg_check_modules(KISSFFT REQUIRED IMPORTED_TARGET kissfft-float)
pkg_check_modules(SPEECHD REQUIRED IMPORTED_TARGET speech-dispatcher)
find_package(nlohmann_json REQUIRED)

# sonic ships no pkg-config file.
find_path(SONIC_INCLUDE_DIR sonic.h REQUIRED)
find_library(SONIC_LIBRARY sonic REQUIRED)
add_library(tb_sonic INTERFACE)
target_include_directories(tb_sonic SYSTEM INTERFACE ${SONIC_INCLUDE_DIR})
target_link_libraries(tb_sonic INTERFACE ${SONIC_LIBRARY})
