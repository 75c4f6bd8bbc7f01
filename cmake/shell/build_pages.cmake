# Builds the pages with Vite into WORK_DIR/dist and embeds them, brotli-compressed, into OUTPUT.
# npm ci runs only when package-lock.json differs from the one of the last install.
cmake_minimum_required(VERSION 3.25)

set(lock "${FRONTEND_DIR}/package-lock.json")
set(stamp "${FRONTEND_DIR}/node_modules/.brisel-lock")
set(need_install TRUE)
if(EXISTS "${stamp}")
  file(SHA256 "${lock}" lock_hash)
  file(READ "${stamp}" stamp_hash)
  if(lock_hash STREQUAL stamp_hash)
    set(need_install FALSE)
  endif()
endif()
if(need_install)
  execute_process(COMMAND "${NPM}" ci --no-audit --no-fund
                  WORKING_DIRECTORY "${FRONTEND_DIR}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "npm ci failed")
  endif()
  file(SHA256 "${lock}" lock_hash)
  file(WRITE "${stamp}" "${lock_hash}")
endif()

if(TEST_PAGES)
  set(ENV{BRISEL_TEST_PAGES} 1)
else()
  set(ENV{BRISEL_TEST_PAGES} 0)
endif()
file(REMOVE_RECURSE "${WORK_DIR}/dist")
execute_process(
  COMMAND "${NPM}" run build -- --outDir "${WORK_DIR}/dist" --emptyOutDir --logLevel warn
  WORKING_DIRECTORY "${FRONTEND_DIR}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the page build failed")
endif()

file(GLOB pages "${WORK_DIR}/dist/*.html")
file(GLOB assets "${WORK_DIR}/dist/assets/*")
execute_process(
  COMMAND "${EMBED}" "${OUTPUT}" "brisel::shell::embedded" "page_files" BROTLI ${pages} ${assets}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "embedding the pages failed")
endif()
