# Plants one include at a time in an otherwise empty tree and runs the layer check on it: the
# check must fail on each fault, naming the file, and pass on each allowed include.
#   cmake -DCHECK=<LayerCheck.cmake> -DWORK_DIR=<scratch folder> -P LayerCheckFaults.cmake
# Each case: <expected: PASS or FAIL> <file> <the header it includes>.
set(_cases
    "FAIL|relay/Conn.cpp|proxylist/ProxyRecord.h"
    "FAIL|update/Step.cpp|ui/markup/MarkupReader.h"
    "FAIL|proxylist/Rows.h|tester/AddressCheck.h"
    "PASS|proxylist/Rows.cpp|relay/UpstreamProxy.h"
    "PASS|ui/markup/Tip.cpp|update/UpdateModel.h"
    "FAIL|tester/qt/Page.cpp|proxylist/qt/ImportDialog.h"
    "FAIL|browsercfg/qt/Page.h|cleaner/qt/OnlinePrivacyPage.h"
    "FAIL|proxylist/qt/Dialog.cpp|protection/qt/ManualHomePage.h"
    "FAIL|ui/qt/Widget.cpp|tester/qt/ProxyDriverPage.h"
    "PASS|tester/qt/Page.cpp|ui/qt/Style.h"
    "PASS|tester/qt/Page.cpp|proxylist/HomeServices.h"
    "PASS|protection/qt/Home.cpp|tester/qt/ProxyTestWindow.h"
    "FAIL|protection/qt/Home.cpp|desktop/Icons.h"
    "FAIL|protection/Controller.cpp|protection/qt/ManualHomePage.h"
    "PASS|desktop/Window.cpp|protection/qt/AutomaticHomePage.h")

set(_wrong "")
foreach(_case IN LISTS _cases)
  string(REPLACE "|" ";" _parts "${_case}")
  list(GET _parts 0 _want)
  list(GET _parts 1 _file)
  list(GET _parts 2 _header)
  file(REMOVE_RECURSE ${WORK_DIR})
  file(WRITE ${WORK_DIR}/${_file} "#include \"${_header}\"\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${WORK_DIR} -P ${CHECK}
                  RESULT_VARIABLE _rc ERROR_VARIABLE _err OUTPUT_QUIET)
  if(_want STREQUAL "FAIL" AND (_rc EQUAL 0 OR NOT _err MATCHES "${_file}"))
    list(APPEND _wrong "${_file} including ${_header} passed the check")
  elseif(_want STREQUAL "PASS" AND NOT _rc EQUAL 0)
    list(APPEND _wrong "${_file} including ${_header} failed the check:\n${_err}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
if(_wrong)
  list(JOIN _wrong "\n  " _text)
  message(FATAL_ERROR "The layer check judged wrongly:\n  ${_text}")
endif()
