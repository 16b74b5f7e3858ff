# The settings file and the harness executable lookup. Included from
# app/CMakeLists.txt and, when the harness connection is built before it, from
# harness/CMakeLists.txt; the guard keeps one definition.
if(TARGET app_settings)
  return()
endif()

set(app_settings_sources ${CMAKE_SOURCE_DIR}/app/settings.cpp ${CMAKE_SOURCE_DIR}/app/brivane_binary.cpp)
if(TARGET platform_webview_handle)
  brivane_library(app_settings SOURCES ${app_settings_sources} DEPS platform_json platform_os platform_webview_handle)
else()
  # Until the web-view library lands, its handle is compiled in directly.
  brivane_library(app_settings
    SOURCES ${app_settings_sources} ${CMAKE_SOURCE_DIR}/platform/webview/app_handle.cpp
    DEPS platform_json platform_os)
endif()

brivane_test(app_settings_test
  SOURCES
    ${CMAKE_SOURCE_DIR}/app/settings_test.cpp
    ${CMAKE_SOURCE_DIR}/app/brivane_binary_test.cpp
  DEPS app_settings)
