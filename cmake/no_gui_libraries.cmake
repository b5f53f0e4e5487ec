# Fails when the program PROGRAM needs a GTK, GDK, WebKit, JavaScriptCore or GIO library: the test
# programs run by this check are those whose every test starts without them.
execute_process(COMMAND objdump -p "${PROGRAM}" OUTPUT_VARIABLE headers RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "objdump could not read ${PROGRAM}")
endif()
string(REGEX MATCHALL "NEEDED +lib(gtk|gdk|webkit|javascriptcore|gio)[^\n]*" gui "${headers}")
if(gui)
  list(JOIN gui "; " named)
  message(FATAL_ERROR "${PROGRAM} must load no GTK, WebKit or GIO library, but needs: ${named}. "
    "A test file that needs them belongs to a program that links them (app_tests, platform_gui_tests).")
endif()
