# The layer check's product-name rule for platform/, run on a small tree of its own:
#   cmake -DSOURCE_DIR=<repository> -DWORK_DIR=<scratch folder> -P ProductNameCheck.cmake
# A tree whose platform/ holds only product-free text (the lower-case prefix names included)
# passes; each planted product name, in code or in a comment, fails it, naming the file.
set(_check ${SOURCE_DIR}/cmake/LayerCheck.cmake)

function(_run_check tree result output)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -P ${_check}
                  RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
  set(${result} ${_rc} PARENT_SCOPE)
  set(${output} "${_out}${_err}" PARENT_SCOPE)
endfunction()

function(_fresh_tree tree)
  file(REMOVE_RECURSE ${tree})
  file(WRITE ${tree}/platform/base/Clean.h
       "// Our programs' prefix: $CLOAKLINE_PREFIX, else ~/.local/share/cloakline.\n"
       "inline constexpr const char* kVariable = \"CLOAKLINE_PREFIX\";\n")
endfunction()

set(_tree ${WORK_DIR}/tree)
_fresh_tree(${_tree})
_run_check(${_tree} _rc _out)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "a product-free platform/ fails the check:\n${_out}")
endif()

# <file under platform/>|<line planted in it> (no semicolons: they would split the list)
set(_plants
    "base/Planted.h|// Cloakline keeps its settings here."
    "inet/Planted.cpp|const std::string kKey = \"Software\\\\Tunewright\""
    "processes/Planted.cpp|    if (name == \"clservice\") return true"
    "shell/Planted.h|// Powered by Norvane")
foreach(_plant IN LISTS _plants)
  string(FIND "${_plant}" "|" _bar)
  string(SUBSTRING "${_plant}" 0 ${_bar} _file)
  math(EXPR _from "${_bar} + 1")
  string(SUBSTRING "${_plant}" ${_from} -1 _line)
  _fresh_tree(${_tree})
  file(WRITE ${_tree}/platform/${_file} "${_line}\n")
  _run_check(${_tree} _rc _out)
  if(_rc EQUAL 0)
    message(FATAL_ERROR "the check passes platform/${_file} holding: ${_line}")
  endif()
  if(NOT _out MATCHES "platform/${_file}")
    message(FATAL_ERROR "the check fails without naming platform/${_file}:\n${_out}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
