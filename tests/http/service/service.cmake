# The account service for the tests of http and api: the host tests start it in-process; for the
# Windows tests a CTest fixture starts the host-built service before them and stops it after.
set(QM_HOST_BUILD_DIR "${PROJECT_SOURCE_DIR}/build/host" CACHE PATH
    "Host build folder whose account service the Windows tests use")
set(QM_TEST_SERVICE_RUN_DIR "${CMAKE_CURRENT_BINARY_DIR}/account-service-run")

if(WIN32 AND NOT QM_TEST_SERVICE_FIXTURE_DEFINED)
  set(QM_TEST_SERVICE_FIXTURE_DEFINED TRUE)
  add_test(NAME account_service_start
           COMMAND "${PROJECT_SOURCE_DIR}/scripts/test-service" start
                   "${QM_HOST_BUILD_DIR}/tools/account-service/quillmarsh-account-service"
                   "${QM_TEST_SERVICE_RUN_DIR}")
  set_tests_properties(account_service_start PROPERTIES FIXTURES_SETUP account_service TIMEOUT 60)
  add_test(NAME account_service_stop
           COMMAND "${PROJECT_SOURCE_DIR}/scripts/test-service" stop "${QM_TEST_SERVICE_RUN_DIR}")
  set_tests_properties(account_service_stop PROPERTIES FIXTURES_CLEANUP account_service TIMEOUT 60)
endif()

# Gives the test executable `target` (CTest test `test_name`) its way to the service.
function(qm_use_account_service target test_name)
  set(dir "${CMAKE_CURRENT_SOURCE_DIR}/http/service")
  target_include_directories(${target} PRIVATE "${dir}")
  if(WIN32)
    target_sources(${target} PRIVATE "${dir}/service_access.cpp" "${dir}/service_remote.cpp")
    set_tests_properties(${test_name} PROPERTIES
      FIXTURES_REQUIRED account_service
      ENVIRONMENT "QM_TEST_SERVICE_FILE=${QM_TEST_SERVICE_RUN_DIR}/address")
  else()
    target_sources(${target} PRIVATE "${dir}/service_access.cpp" "${dir}/service_in_process.cpp")
    target_link_libraries(${target} PRIVATE qm_account_service)
  endif()
endfunction()
