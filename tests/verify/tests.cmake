target_link_libraries(test_verify PRIVATE qm_signing)
if(NOT WIN32)
  # The hashing benchmark is run on a file of the test's own.
  add_dependencies(test_verify hash_sha256)
  target_compile_definitions(test_verify PRIVATE QM_BENCH_HASH_EXE="$<TARGET_FILE:hash_sha256>")
endif()
