include("${CMAKE_CURRENT_SOURCE_DIR}/http/service/service.cmake")
qm_use_account_service(test_api api)
