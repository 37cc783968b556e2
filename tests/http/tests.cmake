include("${CMAKE_CURRENT_SOURCE_DIR}/http/service/service.cmake")
qm_use_account_service(test_http http)

# A stand-in for curl that records its command line or floods both pipes.
add_executable(qm_fake_curl "${CMAKE_CURRENT_SOURCE_DIR}/http/fake_curl/main.cpp")
target_link_libraries(qm_fake_curl PRIVATE qm_platform qm_json)
target_include_directories(qm_fake_curl PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
qm_warnings(qm_fake_curl)
add_dependencies(test_http qm_fake_curl)
target_compile_definitions(test_http PRIVATE QM_FAKE_CURL_EXE="$<TARGET_FILE:qm_fake_curl>")
