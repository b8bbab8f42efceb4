# desktop_exec_argument(OUT PATH): PATH as one argument of a desktop entry's
# Exec key. An argument holding a reserved character is quoted, with '"',
# '`', '$' and '\' escaped inside the quotes; '%' is doubled; and, since
# Exec is a string value, each backslash is escaped once more.
function(desktop_exec_argument out path)
    set(arg "${path}")
    string(REGEX MATCH "[ \t\n\"'\\\\><~|&;$*?#()`]" reserved "${arg}")
    if(NOT reserved STREQUAL "")
        string(REPLACE "\\" "\\\\" arg "${arg}")
        string(REPLACE "\"" "\\\"" arg "${arg}")
        string(REPLACE "`" "\\`" arg "${arg}")
        string(REPLACE "$" "\\$" arg "${arg}")
        set(arg "\"${arg}\"")
    endif()
    string(REPLACE "%" "%%" arg "${arg}")
    string(REPLACE "\\" "\\\\" arg "${arg}")
    set(${out} "${arg}" PARENT_SCOPE)
endfunction()
