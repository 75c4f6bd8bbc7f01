# Checks of the build-time settings. They live apart from cmake/build_settings.cmake so that
# tests/cmake can run them in script mode. Each function sets <out> to an empty string when the
# value is acceptable, else to a sentence that says what is wrong with it.

# MAJOR.MINOR.PATCH without leading zeros: the manifest parses the version as a semantic version
# at start-up, and CMake's project() would also accept a fourth component.
function(brisel_check_version out value)
  set(number "(0|[1-9][0-9]*)")
  if(value MATCHES "^${number}\\.${number}\\.${number}$")
    set(${out} "" PARENT_SCOPE)
  else()
    set(${out} "the version \"${value}\" is not MAJOR.MINOR.PATCH" PARENT_SCOPE)
  endif()
endfunction()

# An origin: http or https, a host name, an IPv4 address or a bracketed IPv6 address, an
# optional port, and nothing after it (the code appends paths that start with "/"). Plain http
# is accepted only on the loopback host, so that no build sends the service key and the user's
# token unencrypted over a network.
function(brisel_check_origin out name value)
  set(label "[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?")
  set(host "(${label}(\\.${label})*|\\[[0-9A-Fa-f:.]+\\])")
  if(NOT value MATCHES "^(https?)://${host}(:([0-9]+))?$")
    set(${out} "${name} \"${value}\" is not an origin like https://host or https://host:port \
(no path, no trailing slash)" PARENT_SCOPE)
    return()
  endif()
  set(scheme "${CMAKE_MATCH_1}")
  set(host_name "${CMAKE_MATCH_2}")
  set(port "")
  if(value MATCHES ":([0-9]+)$")
    set(port "${CMAKE_MATCH_1}")
  endif()
  string(LENGTH "${port}" port_digits)
  if(port_digits GREATER 5 OR (port_digits GREATER 0 AND (port GREATER 65535 OR port EQUAL 0)))
    set(${out} "${name} \"${value}\" has a port outside 1 to 65535" PARENT_SCOPE)
    return()
  endif()
  if(scheme STREQUAL "http" AND NOT host_name MATCHES "^(127\\.0\\.0\\.1|localhost|\\[::1\\])$")
    set(${out} "${name} \"${value}\" uses plain http on a host that is not loopback; use https"
        PARENT_SCOPE)
    return()
  endif()
  set(${out} "" PARENT_SCOPE)
endfunction()

# The service key travels in a request header: visible ASCII characters only, at least one.
function(brisel_check_service_key out value)
  if(value MATCHES "^[!-~]+$")
    set(${out} "" PARENT_SCOPE)
  else()
    set(${out} "BRISEL_SERVICE_KEY must be one or more visible ASCII characters (no spaces)"
        PARENT_SCOPE)
  endif()
endfunction()

# Standard base64 of the minisign public-key file, or empty when the build carries no key.
function(brisel_check_update_pubkey out value)
  string(LENGTH "${value}" length)
  math(EXPR remainder "${length} % 4")
  if(value STREQUAL "" OR (value MATCHES "^[A-Za-z0-9+/]+=?=?$" AND remainder EQUAL 0))
    set(${out} "" PARENT_SCOPE)
  else()
    set(${out} "BRISEL_UPDATE_PUBKEY is not standard base64 (the minisign public-key file, \
encoded whole)" PARENT_SCOPE)
  endif()
endfunction()
