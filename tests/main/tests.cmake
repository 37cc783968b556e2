# The sample program stands in for Morvia.
add_dependencies(test_${name} morvia-app)
target_compile_definitions(test_${name} PRIVATE QM_MORVIA_APP_EXE="$<TARGET_FILE:morvia-app>")

# The runs of the whole launcher use the fixed control port: they get a test of their own that
# runs alone, and the rest of the folder leaves them out.
set_tests_properties(${name} PROPERTIES ENVIRONMENT "GTEST_FILTER=-WholeLauncher.*")
add_test(NAME ${name}_whole_launcher COMMAND test_${name} --gtest_brief=0)
set_tests_properties(${name}_whole_launcher PROPERTIES
  ENVIRONMENT "GTEST_FILTER=WholeLauncher.*" RUN_SERIAL TRUE TIMEOUT 600)
