# BLAKE3 from the official C implementation that Debian's librust-blake3-dev ships as source. It is compiled from
# its installed location and never copied into the repository.
#
# On x86-64 all four SIMD back ends (SSE2, SSE4.1, AVX2, AVX-512) are built from their Unix assembly files; the
# dispatcher picks the best one the CPU offers at run time (cpuid), so no -m flags are needed and the library
# still runs on a plain x86-64 machine. On AArch64 the NEON back end is compiled in; elsewhere only the portable
# code. The BLAKE3_NO_* switches remove back ends whose files are not built.
if(NOT LUMIVANE_BLAKE3_C_DIR)
  file(GLOB _lumivane_blake3_dirs LIST_DIRECTORIES true /usr/share/cargo/registry/blake3-*/c)
  set(_lumivane_blake3_dir "")
  if(_lumivane_blake3_dirs)
    # The newest version when several are installed.
    list(SORT _lumivane_blake3_dirs COMPARE NATURAL ORDER DESCENDING)
    list(GET _lumivane_blake3_dirs 0 _lumivane_blake3_dir)
  endif()
  set(LUMIVANE_BLAKE3_C_DIR "${_lumivane_blake3_dir}" CACHE PATH "BLAKE3 C sources (librust-blake3-dev)")
endif()
if(NOT EXISTS "${LUMIVANE_BLAKE3_C_DIR}/blake3.h")
  message(FATAL_ERROR "BLAKE3 C sources not found; install librust-blake3-dev (looked in '${LUMIVANE_BLAKE3_C_DIR}')")
endif()

set(_b3 "${LUMIVANE_BLAKE3_C_DIR}")
add_library(lumivane_blake3 STATIC ${_b3}/blake3.c ${_b3}/blake3_dispatch.c ${_b3}/blake3_portable.c)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  enable_language(ASM)
  target_sources(lumivane_blake3 PRIVATE
    ${_b3}/blake3_sse2_x86-64_unix.S ${_b3}/blake3_sse41_x86-64_unix.S
    ${_b3}/blake3_avx2_x86-64_unix.S ${_b3}/blake3_avx512_x86-64_unix.S)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  target_sources(lumivane_blake3 PRIVATE ${_b3}/blake3_neon.c)
  target_compile_definitions(lumivane_blake3 PRIVATE BLAKE3_USE_NEON=1)
else()
  target_compile_definitions(lumivane_blake3 PRIVATE
    BLAKE3_NO_SSE2 BLAKE3_NO_SSE41 BLAKE3_NO_AVX2 BLAKE3_NO_AVX512 BLAKE3_USE_NEON=0)
endif()
target_include_directories(lumivane_blake3 SYSTEM PUBLIC ${_b3})
# Hashing is the hot path of every import; the upstream code is built optimised even in debug builds, and its
# warnings are not ours to fix.
target_compile_options(lumivane_blake3 PRIVATE -O3 -w)
target_link_libraries(lumivane_core PRIVATE lumivane_blake3)
unset(_b3)
