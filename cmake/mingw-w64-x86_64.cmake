# Cross build for 64-bit Windows with Debian's mingw-w64 (POSIX thread flavour),
# linked statically. Dependencies come from the prefix that scripts/win-deps
# builds; tests run under wine through scripts/wine-run.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

if(DEFINED ENV{QM_DEPS_CACHE})
  set(_qm_default_deps "$ENV{QM_DEPS_CACHE}/win-deps")
else()
  set(_qm_default_deps "/var/cache/quillmarsh/win-deps")
endif()
set(QM_WIN_DEPS "${_qm_default_deps}" CACHE PATH
    "Windows dependency prefix (made by scripts/win-deps)")
# try_compile projects read this file again; hand them the same prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QM_WIN_DEPS)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# Only the dependency prefix and the mingw sysroot; never the host's /usr.
set(CMAKE_FIND_ROOT_PATH "${QM_WIN_DEPS}" /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything is linked statically; FindOpenSSL then adds the Windows system
# libraries that a static libcrypto needs.
set(OPENSSL_USE_STATIC_LIBS TRUE)

# pkg-config, if used, must see the prefix's .pc files and not the host's.
set(ENV{PKG_CONFIG_LIBDIR} "${QM_WIN_DEPS}/lib/pkgconfig")
unset(ENV{PKG_CONFIG_PATH})

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Console output of the programs run this way ends its lines in CRLF.
set(CMAKE_CROSSCOMPILING_EMULATOR
    "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run;--deps=${QM_WIN_DEPS}")
