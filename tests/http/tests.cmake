include("${CMAKE_CURRENT_SOURCE_DIR}/http/service/service.cmake")
qm_use_account_service(test_http http)

# A stand-in for curl that records its command line or floods both pipes.
add_executable(qm_fake_curl "${CMAKE_CURRENT_SOURCE_DIR}/http/fake_curl/main.cpp")
target_link_libraries(qm_fake_curl PRIVATE qm_platform qm_json)
target_include_directories(qm_fake_curl PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
qm_warnings(qm_fake_curl)
add_dependencies(test_http qm_fake_curl)
target_compile_definitions(test_http PRIVATE QM_FAKE_CURL_EXE="$<TARGET_FILE:qm_fake_curl>")

# A caller of curl that the tests kill during a download.
add_executable(qm_curl_runner "${CMAKE_CURRENT_SOURCE_DIR}/http/curl_runner/main.cpp")
if(WIN32)
  target_sources(qm_curl_runner PRIVATE $<TARGET_OBJECTS:qm_manifest>)
endif()
target_link_libraries(qm_curl_runner PRIVATE qm_core)
qm_warnings(qm_curl_runner)
add_dependencies(test_http qm_curl_runner)
target_compile_definitions(test_http PRIVATE QM_CURL_RUNNER_EXE="$<TARGET_FILE:qm_curl_runner>")
