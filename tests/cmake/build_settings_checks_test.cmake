# Runs the checks of the build-time settings over a table of values, in script mode:
#   cmake -P tests/cmake/build_settings_checks_test.cmake
# Each row is <check>|<value>|<ok or a piece of the expected error>.
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/../../cmake/build_settings_checks.cmake")

set(cases
  "version|0.5.0|ok"
  "version|10.20.30|ok"
  "version|1.0|MAJOR.MINOR.PATCH"
  "version|1.2.3.4|MAJOR.MINOR.PATCH"
  "version|01.2.3|MAJOR.MINOR.PATCH"
  "version|1.2.3-beta|MAJOR.MINOR.PATCH"
  "origin|http://127.0.0.1:47801|ok"
  "origin|http://localhost:8080|ok"
  "origin|http://[::1]:47801|ok"
  "origin|https://api.example.com|ok"
  "origin|https://api.example.com:8443|ok"
  "origin|https://10.0.0.5|ok"
  "origin|https://api.example.com/|no path, no trailing slash"
  "origin|https://api.example.com/v1|no path, no trailing slash"
  "origin|https://api.example.com?x=1|no path, no trailing slash"
  "origin|ftp://api.example.com|no path, no trailing slash"
  "origin|api.example.com|no path, no trailing slash"
  "origin|https://|no path, no trailing slash"
  "origin|https://-bad.example.com|no path, no trailing slash"
  "origin|https://user@api.example.com|no path, no trailing slash"
  "origin|https://api.example.com:0|port outside"
  "origin|https://api.example.com:65536|port outside"
  "origin|https://api.example.com:9999999999999999999999|port outside"
  "origin|http://api.example.com|plain http"
  "origin|http://10.0.0.5:47801|plain http"
  "origin|http://127.0.0.1.example.com|plain http"
  "service_key|dev-service-key|ok"
  "service_key|Ab3!~\"\\x_0123456789012|ok"
  "service_key||visible ASCII"
  "service_key|two words|visible ASCII"
  "service_key|tab\there|visible ASCII"
  "service_key|line\nbreak|visible ASCII"
  "service_key|clé|visible ASCII"
  "update_pubkey||ok"
  "update_pubkey|dW50cnVzdGVkIGNvbW1lbnQ6|ok"
  "update_pubkey|YWJjZA==|ok"
  "update_pubkey|YWJjZA=|not standard base64"
  "update_pubkey|YWJj ZA==|not standard base64"
  "update_pubkey|YW-jZA__|not standard base64"
  "update_pubkey|YW=jZA==|not standard base64")

set(failures 0)
foreach(row IN LISTS cases)
  string(REPLACE "|" ";" parts "${row}")
  list(LENGTH parts count)
  list(GET parts 0 check)
  if(count EQUAL 3)
    list(GET parts 1 value)
    list(GET parts 2 expected)
  else()  # an empty value
    set(value "")
    list(GET parts 1 expected)
  endif()
  string(REPLACE "\\t" "\t" value "${value}")
  string(REPLACE "\\n" "\n" value "${value}")
  if(check STREQUAL "origin")
    brisel_check_origin(error BRISEL_API_BASE_URL "${value}")
  else()
    cmake_language(CALL "brisel_check_${check}" error "${value}")
  endif()
  if(expected STREQUAL "ok")
    set(passed FALSE)
    if(error STREQUAL "")
      set(passed TRUE)
    endif()
  else()
    string(FIND "${error}" "${expected}" found)
    set(passed FALSE)
    if(NOT found EQUAL -1)
      set(passed TRUE)
    endif()
  endif()
  if(NOT passed)
    message(SEND_ERROR "${check} \"${value}\": expected ${expected}, got \"${error}\"")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of the build-time setting checks went wrong")
endif()
