# The sample program stands in for Morvia on the details page.
add_dependencies(test_${name} morvia-app)
target_compile_definitions(test_${name} PRIVATE QM_MORVIA_APP_EXE="$<TARGET_FILE:morvia-app>")
