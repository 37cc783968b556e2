# The sample program stands in for Morvia.
add_dependencies(test_${name} morvia-app)
target_compile_definitions(test_${name} PRIVATE QM_MORVIA_APP_EXE="$<TARGET_FILE:morvia-app>")
# Installs, extras and the launcher's installer against the local account service.
include("${CMAKE_CURRENT_SOURCE_DIR}/http/service/service.cmake")
qm_use_account_service(test_${name} ${name})
target_sources(test_${name} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/server/full_service.cpp"
                                    "${CMAKE_CURRENT_SOURCE_DIR}/support/service_programs.cpp")
target_include_directories(test_${name} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/server")
