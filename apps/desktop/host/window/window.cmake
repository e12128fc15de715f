# The window host: GTK 3 + WebKitGTK, the embedded page, the loopback media server and the executable.
# Included from apps/desktop/host/CMakeLists.txt, so CMAKE_CURRENT_SOURCE_DIR is apps/desktop/host.
set(LUMIVANE_WINDOW_DIR ${CMAKE_CURRENT_SOURCE_DIR}/window)

pkg_check_modules(LUMIVANE_BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)

# --- display-free parts: asset lookup and the media server -----------------------------------------------------
add_library(lumivane_window_base STATIC
  ${LUMIVANE_WINDOW_DIR}/src/app_assets.cpp
  ${LUMIVANE_WINDOW_DIR}/src/media_server.cpp)
target_include_directories(lumivane_window_base PUBLIC ${LUMIVANE_WINDOW_DIR}/include)
target_link_libraries(lumivane_window_base PUBLIC lumivane_core lumivane_desktop_lib tl::expected fmt::fmt
                                                  Threads::Threads
                                           PRIVATE PkgConfig::LUMIVANE_BROTLI)

# Display-free, so they also run in the sanitizer build.
add_executable(lumivane_window_tests
  ${LUMIVANE_WINDOW_DIR}/tests/app_assets_test.cpp
  ${LUMIVANE_WINDOW_DIR}/tests/media_server_test.cpp)
target_link_libraries(lumivane_window_tests PRIVATE lumivane_window_base PkgConfig::LUMIVANE_BROTLI
                                            GTest::gtest_main GTest::gmock)
gtest_discover_tests(lumivane_window_tests NO_PRETTY_VALUES DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit)

if(NOT LUMIVANE_WITH_WINDOW)
  return()
endif()

pkg_check_modules(LUMIVANE_WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1 gtk+-3.0 gio-2.0)

# --- the embedded page ---------------------------------------------------------------------------------------
# The page's build output; until it exists a one-file stand-in is packed so the program always builds.
set(LUMIVANE_PAGE_DIST ${CMAKE_SOURCE_DIR}/apps/desktop/web/dist CACHE PATH "Build output of the page")

add_executable(lumivane_asset_pack ${LUMIVANE_WINDOW_DIR}/asset_pack/asset_pack_main.cpp)
target_link_libraries(lumivane_asset_pack PRIVATE PkgConfig::LUMIVANE_BROTLI OpenSSL::Crypto)
set_target_properties(lumivane_asset_pack PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

# Runs on every build but rewrites the table only when the page's files changed (fingerprint in its first line);
# BYPRODUCTS lets Ninja see that an untouched table needs no recompilation.
set(LUMIVANE_ASSET_TABLE ${CMAKE_CURRENT_BINARY_DIR}/generated/embedded_assets.cpp)
add_custom_target(lumivane_page_assets_pack
  COMMAND lumivane_asset_pack ${LUMIVANE_PAGE_DIST} ${LUMIVANE_WINDOW_DIR}/placeholder ${LUMIVANE_ASSET_TABLE}
  BYPRODUCTS ${LUMIVANE_ASSET_TABLE}
  COMMENT "Packing the page assets"
  VERBATIM)
add_library(lumivane_page_assets STATIC ${LUMIVANE_ASSET_TABLE})
add_dependencies(lumivane_page_assets lumivane_page_assets_pack)
target_include_directories(lumivane_page_assets PUBLIC ${LUMIVANE_WINDOW_DIR}/include)

# --- the GTK/WebKit host ---------------------------------------------------------------------------------------
add_library(lumivane_window STATIC
  ${LUMIVANE_WINDOW_DIR}/src/app_context.cpp
  ${LUMIVANE_WINDOW_DIR}/src/bridge_script.cpp
  ${LUMIVANE_WINDOW_DIR}/src/gtk_host.cpp
  ${LUMIVANE_WINDOW_DIR}/src/host_operations.cpp
  ${LUMIVANE_WINDOW_DIR}/src/run.cpp)
target_include_directories(lumivane_window PUBLIC ${LUMIVANE_WINDOW_DIR}/include PRIVATE ${LUMIVANE_WINDOW_DIR}/src)
target_link_libraries(lumivane_window PUBLIC lumivane_desktop_lib lumivane_window_base lumivane_page_assets
                                      PRIVATE PkgConfig::LUMIVANE_WEBKIT)

add_executable(lumivane ${LUMIVANE_WINDOW_DIR}/main.cpp)
target_link_libraries(lumivane PRIVATE lumivane_window)

# --- tests -----------------------------------------------------------------------------------------------------
# Rules of the GTK host that need no display.
add_executable(lumivane_window_host_tests ${LUMIVANE_WINDOW_DIR}/tests/host_rules_test.cpp)
target_include_directories(lumivane_window_host_tests PRIVATE ${LUMIVANE_WINDOW_DIR}/src)
target_link_libraries(lumivane_window_host_tests PRIVATE lumivane_window PkgConfig::LUMIVANE_WEBKIT
                                                 GTest::gtest_main GTest::gmock)
gtest_discover_tests(lumivane_window_host_tests NO_PRETTY_VALUES DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit)

# The real program, driven through WebKitWebDriver. Each test runs on a private Xvfb display with its own data
# folder and driver port, so they run in parallel.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  set(LUMIVANE_E2E_RUN ${CMAKE_CURRENT_SOURCE_DIR}/e2e/own_display.sh ${Python3_EXECUTABLE})
  add_test(NAME lumivane_e2e_startup
    COMMAND ${LUMIVANE_E2E_RUN} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/startup_e2e.py --binary $<TARGET_FILE:lumivane>
            --catalog-header ${CMAKE_SOURCE_DIR}/modules/catalog/include/lumivane/catalog/database.h)
  set_tests_properties(lumivane_e2e_startup PROPERTIES LABELS "e2e;slow" TIMEOUT 180)
  foreach(screen IN ITEMS shell library settings preview projects curation export smartcut video_projects clips)
    add_test(NAME lumivane_e2e_${screen}
      COMMAND ${LUMIVANE_E2E_RUN} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/${screen}_e2e.py --binary $<TARGET_FILE:lumivane>
              --artifacts ${CMAKE_BINARY_DIR}/test-artifacts)
    set_tests_properties(lumivane_e2e_${screen} PROPERTIES LABELS "e2e;slow" TIMEOUT 180)
  endforeach()
  # Sign-in keeps its session in the private keyring of scripts/with-keyring and binds the fixed loopback ports.
  add_test(NAME lumivane_e2e_auth
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/e2e/own_display.sh ${CMAKE_SOURCE_DIR}/scripts/with-keyring
            ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/auth_e2e.py --binary $<TARGET_FILE:lumivane>)
  set_tests_properties(lumivane_e2e_auth PROPERTIES LABELS "e2e;slow" TIMEOUT 180 RESOURCE_LOCK loopback_ports)
endif()

# The desktop entry registers the app's link scheme (x-scheme-handler) with the system when installed.
install(TARGETS lumivane RUNTIME DESTINATION bin)
install(FILES ${LUMIVANE_WINDOW_DIR}/packaging/com.rumaxel.lumivane.desktop DESTINATION share/applications)
