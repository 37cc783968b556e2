# "auto" with a German and with an English display language. Wine takes the display language from
# the Unix environment when a process starts, so a process of the tests cannot change it for its
# children there; these runs set it before the start.
if(WIN32)
  foreach(case "german:de_AT.UTF-8:1" "english:en_GB.UTF-8:0")
    string(REPLACE ":" ";" parts "${case}")
    list(GET parts 0 label)
    list(GET parts 1 locale)
    list(GET parts 2 german)
    add_test(NAME ${name}_auto_${label}
             COMMAND test_${name} --gtest_brief=0
                     --gtest_filter=LanguageRule.AutoFollowsTheDisplayLanguageOfTheEnvironment)
    set_tests_properties(${name}_auto_${label} PROPERTIES TIMEOUT 120
      ENVIRONMENT "LANGUAGE=${locale};LC_ALL=${locale};LC_MESSAGES=${locale};LANG=${locale};QM_LANG_TEST_EXPECT_GERMAN=${german}"
      SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
  endforeach()
endif()
