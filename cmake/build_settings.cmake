# The program's build-time settings: the version (the project version) and the values below,
# which are CMake cache variables. One generated header carries them all into the code,
# support/build_settings.hpp, made from cmake/build_settings.hpp.in; targets that read it link
# brisel_build_settings.
#
# The defaults point at the local development service (tools/devservice) on loopback. A release
# build passes the hosted service's values:
#   cmake --preset release -DBRISEL_API_BASE_URL=https://... -DBRISEL_WEB_BASE_URL=https://... \
#         -DBRISEL_SERVICE_KEY=... -DBRISEL_UPDATE_PUBKEY=...
include("${CMAKE_CURRENT_LIST_DIR}/build_settings_checks.cmake")

set(BRISEL_API_BASE_URL "http://127.0.0.1:47801" CACHE STRING
    "Origin of the service API, without a trailing slash")
set(BRISEL_WEB_BASE_URL "http://127.0.0.1:47801" CACHE STRING
    "Origin of the web site, without a trailing slash")
set(BRISEL_SERVICE_KEY "dev-service-key" CACHE STRING
    "Service key sent in the x-api-key header of every service API request")
set(BRISEL_UPDATE_PUBKEY "" CACHE STRING
    "Standard base64 of the minisign public-key file that update packages are verified against")

# Names used by earlier builds: say that they are ignored rather than build silently with the
# defaults, and drop them from the cache so that the warning comes once. (No value is echoed:
# the service key is a secret.)
foreach(old_and_new IN ITEMS "BRISEL_API_KEY:BRISEL_SERVICE_KEY"
                             "BRISEL_UPDATE_PUBKEY_FILE:BRISEL_UPDATE_PUBKEY")
  string(REPLACE ":" ";" names "${old_and_new}")
  list(GET names 0 old_name)
  list(GET names 1 new_name)
  if(DEFINED CACHE{${old_name}})
    message(WARNING "${old_name} is no longer read; pass ${new_name} instead.")
    unset(${old_name} CACHE)
  endif()
endforeach()

brisel_check_version(version_error "${PROJECT_VERSION}")
brisel_check_origin(api_error BRISEL_API_BASE_URL "${BRISEL_API_BASE_URL}")
brisel_check_origin(web_error BRISEL_WEB_BASE_URL "${BRISEL_WEB_BASE_URL}")
brisel_check_service_key(key_error "${BRISEL_SERVICE_KEY}")
brisel_check_update_pubkey(pubkey_error "${BRISEL_UPDATE_PUBKEY}")
foreach(error IN ITEMS version_error api_error web_error key_error pubkey_error)
  if(NOT "${${error}}" STREQUAL "")
    message(SEND_ERROR "Build-time setting: ${${error}}.")
  endif()
endforeach()

# A C++ string literal of `value`; the checks above already keep out line breaks.
function(brisel_string_literal out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  set(${out} "\"${value}\"" PARENT_SCOPE)
endfunction()
brisel_string_literal(version_literal "${PROJECT_VERSION}")
brisel_string_literal(api_base_url_literal "${BRISEL_API_BASE_URL}")
brisel_string_literal(web_base_url_literal "${BRISEL_WEB_BASE_URL}")
brisel_string_literal(service_key_literal "${BRISEL_SERVICE_KEY}")
brisel_string_literal(update_pubkey_literal "${BRISEL_UPDATE_PUBKEY}")

set(build_settings_include "${CMAKE_BINARY_DIR}/generated/build_settings")
configure_file("${CMAKE_CURRENT_LIST_DIR}/build_settings.hpp.in"
               "${build_settings_include}/support/build_settings.hpp" @ONLY)
add_library(brisel_build_settings INTERFACE)
target_include_directories(brisel_build_settings INTERFACE "${build_settings_include}")
