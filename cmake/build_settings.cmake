# Build-time settings of the program. The defaults point at the local development service
# (tools/devservice) on loopback; a release build passes the hosted service's values.
set(BRISEL_API_BASE_URL "http://127.0.0.1:47801" CACHE STRING "Base URL of the service API")
set(BRISEL_WEB_BASE_URL "http://127.0.0.1:47801" CACHE STRING "Base URL of the web site")
set(BRISEL_API_KEY "dev-service-key" CACHE STRING "Service key sent in the x-api-key header")
set(BRISEL_UPDATE_PUBKEY_FILE "${CMAKE_SOURCE_DIR}/tools/devservice/keys/update.pub"
    CACHE FILEPATH "minisign public key that update packages are verified against")

add_library(brisel_warnings INTERFACE)
target_compile_options(brisel_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
  -Wunused -Woverloaded-virtual -Wnull-dereference -Wimplicit-fallthrough
  $<$<BOOL:${BRISEL_WERROR}>:-Werror>)

if(BRISEL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Asio: coroutines and no deprecated interfaces.
add_compile_definitions(BOOST_ASIO_NO_DEPRECATED BOOST_ASIO_HAS_CO_AWAIT)
