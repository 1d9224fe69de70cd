# Plants one line at a time in an otherwise empty tree and runs the layer check on it: the
# check must fail on each fault, naming the file, and pass on each allowed line.
#   cmake -DCHECK=<LayerCheck.cmake> -DWORK_DIR=<scratch folder> -P LayerCheckFaults.cmake
# Each case: <expected: PASS or FAIL>|<file>|<the line in it> (no semicolons: they would
# split the list). A bare header name stands for its #include line.
set(_cases
    # upward between subsystems
    "FAIL|relay/Conn.cpp|proxylist/ProxyRecord.h"
    "FAIL|update/Step.cpp|ui/markup/MarkupReader.h"
    "FAIL|proxylist/Rows.h|tester/AddressCheck.h"
    "PASS|proxylist/Rows.cpp|relay/UpstreamProxy.h"
    "PASS|ui/markup/Tip.cpp|update/UpdateModel.h"
    # page to page
    "FAIL|tester/qt/Page.cpp|proxylist/qt/ImportDialog.h"
    "FAIL|browsercfg/qt/Page.h|cleaner/qt/OnlinePrivacyPage.h"
    "FAIL|proxylist/qt/Dialog.cpp|protection/qt/ManualHomePage.h"
    "FAIL|ui/qt/Widget.cpp|tester/qt/ProxyDriverPage.h"
    "PASS|tester/qt/Page.cpp|ui/qt/Style.h"
    "PASS|tester/qt/Page.cpp|proxylist/HomeServices.h"
    "PASS|protection/qt/Home.cpp|tester/qt/ProxyTestWindow.h"
    "FAIL|protection/qt/Home.cpp|desktop/Icons.h"
    "FAIL|protection/Controller.cpp|protection/qt/ManualHomePage.h"
    "PASS|desktop/Window.cpp|protection/qt/AutomaticHomePage.h"
    # product names under platform/, in code or in a comment; the prefix's names are no product
    "FAIL|platform/base/Planted.h|// Cloakline keeps its settings here."
    "FAIL|platform/inet/Planted.cpp|const std::string kKey = \"Software\\\\Tunewright\""
    "FAIL|platform/processes/Planted.cpp|    if (name == \"clservice\") return true"
    "FAIL|platform/shell/Planted.h|// Powered by Norvane"
    "PASS|platform/base/Clean.h|// $CLOAKLINE_PREFIX, else ~/.local/share/cloakline")

set(_wrong "")
foreach(_case IN LISTS _cases)
  string(REPLACE "|" ";" _parts "${_case}")
  list(GET _parts 0 _want)
  list(GET _parts 1 _file)
  list(GET _parts 2 _line)
  if(_line MATCHES "^[a-z/]+/[A-Za-z]+\\.h$")
    set(_line "#include \"${_line}\"")
  endif()
  file(REMOVE_RECURSE ${WORK_DIR})
  file(WRITE ${WORK_DIR}/${_file} "${_line}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${WORK_DIR} -P ${CHECK}
                  RESULT_VARIABLE _rc ERROR_VARIABLE _err OUTPUT_QUIET)
  if(_want STREQUAL "FAIL" AND (_rc EQUAL 0 OR NOT _err MATCHES "${_file}"))
    list(APPEND _wrong "${_file} holding ${_line} passed the check")
  elseif(_want STREQUAL "PASS" AND NOT _rc EQUAL 0)
    list(APPEND _wrong "${_file} holding ${_line} failed the check:\n${_err}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
if(_wrong)
  list(JOIN _wrong "\n  " _text)
  message(FATAL_ERROR "The layer check judged wrongly:\n  ${_text}")
endif()
