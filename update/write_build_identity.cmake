# Writes OUTPUT with VERSION and the commit of the checkout at SOURCE_DIR ("unknown" without git),
# leaving the file untouched when its text would not change.
set(commit "unknown")
if(GIT)
  execute_process(COMMAND ${GIT} rev-parse --short=7 HEAD
                  WORKING_DIRECTORY ${SOURCE_DIR}
                  OUTPUT_VARIABLE out OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE result ERROR_QUIET)
  if(result EQUAL 0 AND out MATCHES "^[0-9a-f]+$")
    set(commit ${out})
  endif()
endif()
set(text "#pragma once
// Generated at build time from the project's version and the checkout's commit.
namespace tb::update {
inline constexpr const char* kBuildVersion = \"${VERSION}\";
inline constexpr const char* kBuildCommit = \"${commit}\";
}  // namespace tb::update
")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
  if(old STREQUAL text)
    return()
  endif()
endif()
file(WRITE ${OUTPUT} "${text}")
