# Build speed: ccache, precompiled headers and (optionally) unity builds, applied to every C++ target of the tree.
#
# lumivane_use_ccache() goes before the first target; lumivane_speed_up_targets() after the last one, so a target a
# module adds later is covered without touching this file. A target can opt out:
#   set_target_properties(<target> PROPERTIES LUMIVANE_PCH OFF)    # no precompiled header
#   set_target_properties(<target> PROPERTIES LUMIVANE_UNITY OFF)  # never a unity build (file-local names collide)

option(LUMIVANE_CCACHE "Compile through ccache when it is installed" ON)
option(LUMIVANE_PCH "Precompile the heavy third-party headers of each target" ON)
option(LUMIVANE_UNITY "Unity builds for the targets that allow them" OFF)

# Standard and third-party headers only: a project header in a PCH would rebuild it on every edit of that header
# and tie the PCH to the checkout's path. OpenCV stays out on purpose: it is the heaviest header set of the tree
# and only a few files of the media module include it, so a PCH holding it would slow down everything else.
set(LUMIVANE_PCH_STANDARD
  <algorithm> <array> <atomic> <chrono> <cstddef> <cstdint> <cstdio> <cstdlib> <cstring> <filesystem>
  <fstream> <functional> <map> <memory> <mutex> <optional> <set> <span> <sstream> <string> <string_view>
  <system_error> <thread> <unordered_map> <utility> <variant> <vector>)
set(LUMIVANE_PCH_CORE <tl/expected.hpp> <nlohmann/json.hpp> <fmt/format.h>)
set(LUMIVANE_PCH_GTEST <gtest/gtest.h>)
set(LUMIVANE_PCH_GMOCK <gmock/gmock.h>)
set(LUMIVANE_PCH_WINDOW <gtk/gtk.h> <webkit2/webkit2.h>)

# A target with fewer C++ files than this gets no PCH: building the PCH costs about as much as one file.
set(LUMIVANE_PCH_MIN_SOURCES 2)

# ccache through `env`, so the settings hold however the build is started (scripts, ninja, an IDE):
# - base_dir = the checkout: absolute paths inside it are hashed relative, so a clone at another path hits;
# - -fdebug-prefix-map (below) keeps the working directory out of the hash of -g compilations for the same reason;
# - pch_defines,time_macros: without them ccache refuses every compilation that uses a PCH;
# - include_file_mtime,include_file_ctime: the PCH is always seconds old when it is first used, which would
#   otherwise turn off ccache's direct mode for each file of the target.
macro(lumivane_use_ccache)
  # A plain `ccache` launcher (an older build folder's cache) is replaced by the configured one.
  if(LUMIVANE_CCACHE AND (NOT CMAKE_CXX_COMPILER_LAUNCHER OR CMAKE_CXX_COMPILER_LAUNCHER MATCHES "^([^;]*/)?ccache$"))
    find_program(LUMIVANE_CCACHE_PROGRAM ccache)
    find_program(LUMIVANE_ENV_PROGRAM env)
    if(LUMIVANE_CCACHE_PROGRAM AND LUMIVANE_ENV_PROGRAM)
      set(_lumivane_launcher ${LUMIVANE_ENV_PROGRAM} CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}
          CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime ${LUMIVANE_CCACHE_PROGRAM})
      set(CMAKE_C_COMPILER_LAUNCHER ${_lumivane_launcher})
      set(CMAKE_CXX_COMPILER_LAUNCHER ${_lumivane_launcher})
      unset(_lumivane_launcher)
    endif()
  endif()
  # Also keeps the checkout's absolute path out of the debug information.
  add_compile_options(-fdebug-prefix-map=${CMAKE_SOURCE_DIR}=.)
endmacro()

# Every target in `dir` and the folders below it.
function(_lumivane_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _lumivane_targets_below(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# The targets whose headers `target` compiles against: its own link libraries and, through them, their usage
# requirements (link-only dependencies excluded, since they bring no include folders).
function(_lumivane_usage_closure target out)
  set(seen "")
  get_target_property(pending ${target} LINK_LIBRARIES)
  if(NOT pending)
    set(pending "")
  endif()
  while(pending)
    list(POP_FRONT pending item)
    if(item IN_LIST seen)
      continue()
    endif()
    # Imported targets of a module's folder (pkg-config ones) are not visible here: kept by name only.
    list(APPEND seen ${item})
    if(NOT TARGET ${item})
      continue()
    endif()
    get_target_property(aliased ${item} ALIASED_TARGET)
    if(aliased)
      list(APPEND pending ${aliased})
    endif()
    get_target_property(interface ${item} INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND pending ${interface})
    endif()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(_lumivane_cxx_source_count target out)
  get_target_property(sources ${target} SOURCES)
  set(count 0)
  foreach(src IN LISTS sources)
    if(src MATCHES "\\.(cpp|cc|cxx)$")
      math(EXPR count "${count} + 1")
    endif()
  endforeach()
  set(${out} ${count} PARENT_SCOPE)
endfunction()

function(lumivane_speed_up_target target)
  get_target_property(type ${target} TYPE)
  get_target_property(imported ${target} IMPORTED)
  if(imported OR NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
    return()
  endif()
  _lumivane_cxx_source_count(${target} count)
  if(count EQUAL 0)
    return()
  endif()

  get_target_property(unity ${target} LUMIVANE_UNITY)
  if(LUMIVANE_UNITY AND NOT unity STREQUAL "OFF")
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()

  get_target_property(pch ${target} LUMIVANE_PCH)
  if(NOT LUMIVANE_PCH OR pch STREQUAL "OFF" OR count LESS LUMIVANE_PCH_MIN_SOURCES)
    return()
  endif()
  _lumivane_usage_closure(${target} deps)
  set(headers ${LUMIVANE_PCH_STANDARD})
  if(deps MATCHES "(^|;)(lumivane_core|nlohmann_json::nlohmann_json|fmt::fmt)(;|$)")
    list(APPEND headers ${LUMIVANE_PCH_CORE})
  endif()
  if(deps MATCHES "(^|;)GTest::(gtest|gtest_main|GTest|Main)(;|$)")
    list(APPEND headers ${LUMIVANE_PCH_GTEST})
  endif()
  if(deps MATCHES "(^|;)GTest::(gmock|gmock_main)(;|$)")
    list(APPEND headers ${LUMIVANE_PCH_GMOCK})
  endif()
  if(deps MATCHES "(^|;)PkgConfig::LUMIVANE_WEBKIT(;|$)")
    list(APPEND headers ${LUMIVANE_PCH_WINDOW})
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

function(lumivane_speed_up_targets)
  _lumivane_targets_below(${CMAKE_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    lumivane_speed_up_target(${target})
  endforeach()
endfunction()
