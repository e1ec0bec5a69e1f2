# Checks the dynamic symbol table of a shared library against the classes and
# free functions it may export. Run as
#
#   cmake -DLIBRARY=<lib.so> -DNM=<nm> -DCLASSES="A;B" [-DREQUIRED="A"] -P check_exports.cmake
#   cmake -DLIBRARY=<lib.so> -DNM=<nm> -DHEADERS="<a.h>;<b.h>" -DEXPORT_MACRO=<MACRO> -P check_exports.cmake
#   cmake -DSYMBOLS_FILE=<file with `nm -D --defined-only -C` output> -DCLASSES=... [-DFUNCTIONS=...] -P ...
#
# Every defined dynamic symbol must belong to one of CLASSES (members, nested
# entities, vtable, typeinfo, thunks, guard variables of their local statics),
# be one of FUNCTIONS (free functions, every overload), or be an instance of
# a standard-library template (std::, __gnu_cxx::), which libstdc++ declares
# with default visibility whatever the compiler flags say, or be one of the
# linker's and the sanitizer runtimes' own symbols. Each class in REQUIRED,
# and each of FUNCTIONS, must have at least one symbol. Any other symbol fails
# the check and is printed as `leak: <name>`.
#
# With HEADERS, the classes and functions are those the headers mark with
# EXPORT_MACRO (`class MACRO NAME`, `MACRO <type> name(`): the headers say
# what the library exports, and the check holds the library to them.
#
# With -DEXPECT_LEAKS=ON the check is turned round, to test the check itself:
# it passes only when it rejects every symbol of the listing.
cmake_minimum_required(VERSION 3.25)

if(DEFINED HEADERS)
  if(NOT DEFINED EXPORT_MACRO)
    message(FATAL_ERROR "check_exports: HEADERS needs EXPORT_MACRO")
  endif()
  foreach(_header IN LISTS HEADERS)
    file(READ "${_header}" _text)
    string(REGEX MATCHALL "(class|struct) ${EXPORT_MACRO} [A-Za-z_][A-Za-z_0-9]*" _marked_classes "${_text}")
    foreach(_marked IN LISTS _marked_classes)
      string(REGEX REPLACE "^.* " "" _marked "${_marked}")
      list(APPEND CLASSES "${_marked}")
    endforeach()
    # A marked function: the macro, then its type (no brace, parenthesis or
    # semicolon), then the name right before the parameter list.
    string(REGEX MATCHALL "\n${EXPORT_MACRO} [^;{}()]*[ *&\n]([a-z_][a-z_0-9]*)\\(" _marked_functions "${_text}")
    foreach(_marked IN LISTS _marked_functions)
      string(REGEX REPLACE "^.*[ *&\n]([a-z_][a-z_0-9]*)\\($" "\\1" _marked "${_marked}")
      list(APPEND FUNCTIONS "${_marked}")
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES CLASSES)
  list(REMOVE_DUPLICATES FUNCTIONS)
  if(NOT CLASSES OR NOT FUNCTIONS)
    message(FATAL_ERROR "check_exports: no class or function of ${HEADERS} is marked ${EXPORT_MACRO}")
  endif()
endif()
if(NOT DEFINED CLASSES)
  message(FATAL_ERROR "check_exports: CLASSES is not set")
endif()

if(DEFINED SYMBOLS_FILE)
  file(READ "${SYMBOLS_FILE}" _listing)
else()
  if(NOT DEFINED LIBRARY OR NOT DEFINED NM)
    message(FATAL_ERROR "check_exports: set LIBRARY and NM, or SYMBOLS_FILE")
  endif()
  execute_process(COMMAND "${NM}" -D --defined-only -C "${LIBRARY}"
    OUTPUT_VARIABLE _listing ERROR_VARIABLE _nm_error RESULT_VARIABLE _nm_result)
  if(NOT _nm_result EQUAL 0)
    message(FATAL_ERROR "check_exports: ${NM} failed on ${LIBRARY}: ${_nm_error}")
  endif()
endif()

# CMake lists split on ';' and treat '[' ']' specially: escape them first.
string(REPLACE ";" "%SC%" _listing "${_listing}")
string(REPLACE "[" "%LB%" _listing "${_listing}")
string(REPLACE "]" "%RB%" _listing "${_listing}")
string(REPLACE "\n" ";" _lines "${_listing}")

set(_linker_symbols _init _fini _edata _end __bss_start)
set(_special_prefix
  "^(vtable for |typeinfo for |typeinfo name for |VTT for |construction vtable for |non-virtual thunk to |virtual thunk to |covariant return thunk to |guard variable for |reference temporary #[0-9]+ for |TLS init function for |TLS wrapper function for |transaction clone for |reference for )")

# The outermost scope a demangled name is defined in: "PDEV_MANAGER" for
# "std::string PDEV_MANAGER::f<int>(int) const", "std" for "vtable for std::X".
function(_pdev_owner name out)
  set(s "${name}")
  string(REPLACE "%LB%abi:cxx11%RB%" "" s "${s}")
  string(REGEX REPLACE " %LB%clone [^%]*%RB%$" "" s "${s}")
  # Strip special-name prefixes (they may nest: "guard variable for ...").
  while(s MATCHES "${_special_prefix}")
    string(REGEX REPLACE "${_special_prefix}" "" s "${s}")
  endwhile()
  # Operator names would unbalance the brackets collapsed below.
  string(REGEX REPLACE "operator(<<=|>>=|<=>|<<|>>|<=|>=|->\\*|->|<|>)" "operator@" s "${s}")
  # Collapse template arguments and parameter lists, innermost first, until the
  # name has no brackets left: what remains is at nesting depth 0.
  set(prev "")
  while(NOT s STREQUAL prev)
    set(prev "${s}")
    string(REGEX REPLACE "<[^<>()]*>" "" s "${s}")
    string(REGEX REPLACE "\\([^<>()]*\\)" "" s "${s}")
  endwhile()
  string(REGEX REPLACE "  +" " " s "${s}")
  string(STRIP "${s}" s)
  # Type information of built-in and function types ("typeinfo for void ()",
  # which clang's -fsanitize=function emits) belongs to no one.
  if(s MATCHES "^(void|bool|char|wchar_t|char8_t|char16_t|char32_t|short|int|long|__int128|unsigned|signed|float|double|__float128|_Float[0-9]+|decltype|const|volatile|[&*]| )+$")
    set(${out} "<built-in>" PARENT_SCOPE)
    return()
  endif()
  # Drop the qualifiers of member functions (also inside a name, as in the
  # local entity "C::f() const::{lambda()#1}") and of the return type of a
  # function type, then the names of conversion operators ("operator unsigned
  # long"), then the return type of a template function.
  string(REGEX REPLACE "( const| volatile| noexcept| ?&)+::" "::" s "${s}")
  string(REGEX REPLACE "( const| volatile| noexcept| ?&| ?\\*)+$" "" s "${s}")
  string(REGEX REPLACE "::operator .*$" "::operator@" s "${s}")
  string(REGEX REPLACE "^.* ([^ ]+)$" "\\1" s "${s}")
  # "construction vtable for A-in-B" belongs to A.
  string(REGEX REPLACE "-in-.*$" "" s "${s}")
  string(REGEX REPLACE "::.*$" "" s "${s}")
  set(${out} "${s}" PARENT_SCOPE)
endfunction()

set(_leaks "")
set(_accepted "")
set(_count 0)
set(_found_classes "")
set(_found_functions "")
foreach(_line IN LISTS _lines)
  if(NOT _line MATCHES "^[0-9a-fA-F]* *([A-Za-z]) (.+)$")
    continue()
  endif()
  set(_name "${CMAKE_MATCH_2}")
  math(EXPR _count "${_count} + 1")
  if(_name IN_LIST _linker_symbols OR _name MATCHES "^__(asan|odr_asan|lsan|ubsan|tsan|sanitizer)")
    continue()
  endif()
  _pdev_owner("${_name}" _owner)
  if(_owner IN_LIST CLASSES)
    list(APPEND _found_classes "${_owner}")
    list(APPEND _accepted "${_name}")
  elseif(_owner IN_LIST FUNCTIONS)
    list(APPEND _found_functions "${_owner}")
    list(APPEND _accepted "${_name}")
  elseif(_owner MATCHES "^(std|__gnu_cxx|<built-in>)$")
    list(APPEND _accepted "${_name}")
  else()
    list(APPEND _leaks "${_name}")
  endif()
endforeach()

if(EXPECT_LEAKS)
  if(_accepted)
    list(JOIN _accepted "\n  accepted: " _accepted)
    message(FATAL_ERROR "check_exports: these symbols should have been rejected:\n  accepted: ${_accepted}")
  endif()
  message(STATUS "check_exports: all ${_count} symbols rejected")
  return()
endif()

list(REMOVE_DUPLICATES _leaks)
set(_problems "")
foreach(_leak IN LISTS _leaks)
  string(REPLACE "%SC%" ";" _leak "${_leak}")
  string(REPLACE "%LB%" "[" _leak "${_leak}")
  string(REPLACE "%RB%" "]" _leak "${_leak}")
  string(APPEND _problems "  leak: ${_leak}\n")
endforeach()
foreach(_class IN LISTS REQUIRED)
  if(NOT _class IN_LIST _found_classes)
    string(APPEND _problems "  missing: nothing of ${_class} is exported\n")
  endif()
endforeach()
foreach(_function IN LISTS FUNCTIONS)
  if(NOT _function IN_LIST _found_functions)
    string(APPEND _problems "  missing: the function ${_function} is not exported\n")
  endif()
endforeach()

if(_problems)
  message(FATAL_ERROR "check_exports: ${LIBRARY}${SYMBOLS_FILE} exports symbols that are not part of "
    "its public API (${CLASSES}; ${FUNCTIONS}), or lacks some:\n${_problems}")
endif()
list(REMOVE_DUPLICATES _found_classes)
list(LENGTH FUNCTIONS _function_count)
message(STATUS "check_exports: ${_count} exported symbols, all of ${_found_classes}, ${_function_count} "
  "functions or the standard library")
