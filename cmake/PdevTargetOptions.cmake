# Flags every project target gets: warnings, source paths from the project
# root (so that reports name files as power/pdev/...), and the sanitizers.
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
endfunction()
