# Flags every project target gets: warnings, source paths from the project
# root (so that reports name files as power/pdev/...), the sanitizers, and,
# in a fuzzing build, libFuzzer's coverage instrumentation (so that the
# fuzzers are guided by the library's code, not only by their own).
function(pdev_target_options target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic
    "-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=")
  if(PDEV_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(PDEV_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=${PDEV_SANITIZE} -fno-omit-frame-pointer
      -fno-sanitize-recover=all)
    target_link_options(${target} PRIVATE -fsanitize=${PDEV_SANITIZE})
  endif()
  if(PDEV_BUILD_FUZZERS)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
endfunction()
