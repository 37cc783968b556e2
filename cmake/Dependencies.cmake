# Third-party libraries. The host uses Debian's -dev packages; the Windows build uses the same
# versions compiled by scripts/win-deps into QM_WIN_DEPS.
find_package(Threads REQUIRED)

if(WIN32)
  set(OPENSSL_USE_STATIC_LIBS TRUE)
  set(OPENSSL_ROOT_DIR "${QM_WIN_DEPS}")
  find_package(OpenSSL 3.0 REQUIRED COMPONENTS Crypto)
  target_link_libraries(OpenSSL::Crypto INTERFACE ws2_32 crypt32 bcrypt advapi32 user32)
  add_library(qm_json INTERFACE)
  target_include_directories(qm_json SYSTEM INTERFACE "${QM_WIN_DEPS}/include")
  add_library(qm_stb INTERFACE)
  target_include_directories(qm_stb SYSTEM INTERFACE "${QM_WIN_DEPS}/include/stb")
else()
  find_package(OpenSSL 3.0 REQUIRED COMPONENTS Crypto)
  find_package(nlohmann_json 3.11 REQUIRED)
  add_library(qm_json INTERFACE)
  target_link_libraries(qm_json INTERFACE nlohmann_json::nlohmann_json)
  add_library(qm_stb INTERFACE)
  target_include_directories(qm_stb SYSTEM INTERFACE /usr/include/stb)
endif()

# Zip: zlib inflates and checks CRC-32s for the reader of our own; minizip writes the packages
# that the test service serves and the bench installs.
add_library(qm_zip INTERFACE)
if(WIN32)
  target_include_directories(qm_zip SYSTEM INTERFACE "${QM_WIN_DEPS}/include" "${QM_WIN_DEPS}/include/minizip")
  target_link_libraries(qm_zip INTERFACE "${QM_WIN_DEPS}/lib/libminizip.a" "${QM_WIN_DEPS}/lib/libz.a")
else()
  find_package(ZLIB REQUIRED)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
  target_link_libraries(qm_zip INTERFACE PkgConfig::MINIZIP ZLIB::ZLIB)
  # The host's stand-in for the system's font lookup.
  pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
endif()

# The GUI: ImGui 1.86 with its GLFW and OpenGL 3 back ends, GLFW 3.3. ImGui is compiled here from
# its Debian source on both targets, so that the library and every user of its headers see the same
# build options (src/ui/hooks/imgui_user_config.hpp: the test-engine hooks, and failed checks going
# to our handler).
set(QM_IMGUI_SOURCE "/var/cache/quillmarsh/src/imgui" CACHE PATH
    "ImGui's Debian source package, unpacked by scripts/install-deps")
if(NOT EXISTS "${QM_IMGUI_SOURCE}/imgui.cpp")
  message(FATAL_ERROR "No ImGui sources in ${QM_IMGUI_SOURCE}: run scripts/install-deps")
endif()
add_library(qm_imgui STATIC
  "${QM_IMGUI_SOURCE}/imgui.cpp" "${QM_IMGUI_SOURCE}/imgui_draw.cpp"
  "${QM_IMGUI_SOURCE}/imgui_tables.cpp" "${QM_IMGUI_SOURCE}/imgui_widgets.cpp"
  "${QM_IMGUI_SOURCE}/backends/imgui_impl_glfw.cpp" "${QM_IMGUI_SOURCE}/backends/imgui_impl_opengl3.cpp")
target_include_directories(qm_imgui SYSTEM PUBLIC
  "${QM_IMGUI_SOURCE}" "${QM_IMGUI_SOURCE}/backends" "${PROJECT_SOURCE_DIR}/src/ui/hooks")
target_compile_definitions(qm_imgui PUBLIC IMGUI_USER_CONFIG="imgui_user_config.hpp")
target_compile_options(qm_imgui PRIVATE -w)  # third-party code: its warnings are not ours
if(WIN32)
  add_library(qm_glfw STATIC IMPORTED GLOBAL)
  set_target_properties(qm_glfw PROPERTIES IMPORTED_LOCATION "${QM_WIN_DEPS}/lib/libglfw3.a")
  target_include_directories(qm_glfw SYSTEM INTERFACE "${QM_WIN_DEPS}/include")
  target_link_libraries(qm_imgui PUBLIC qm_glfw opengl32 gdi32 imm32 user32 shell32)
else()
  find_package(glfw3 3.3 REQUIRED)
  set(OpenGL_GL_PREFERENCE GLVND)
  find_package(OpenGL REQUIRED)
  target_link_libraries(qm_imgui PUBLIC glfw OpenGL::GL ${CMAKE_DL_LIBS})
endif()

set(QM_FONT_DIR "/usr/share/fonts/truetype/noto" CACHE PATH "Noto Sans of fonts-noto-core")

if(BUILD_TESTING)
  if(WIN32)
    set(GTEST_ROOT "${QM_WIN_DEPS}")
  endif()
  find_package(GTest REQUIRED)
endif()
