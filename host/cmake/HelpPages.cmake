# Makes the manual page brisandel(1) and the bash completion from the built
# program's own help, so that both list every command and option the program
# has. Run by the build: cmake -DEXE=... -DVERSION=... -DMAN=... -DCOMPLETION=...
# -P HelpPages.cmake

# The help of `brisandel ARGS... --help`, as a list of lines. CMake lists are
# split at ';' and not between '[' and ']', so those are stood in for while
# the text is a list.
function(read_help out)
  execute_process(COMMAND ${EXE} ${ARGN} --help OUTPUT_VARIABLE text RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${EXE} ${ARGN} --help failed: ${rc}")
  endif()
  string(REPLACE ";" "@SEMICOLON@" text "${text}")
  string(REPLACE "[" "@OPEN@" text "${text}")
  string(REPLACE "]" "@CLOSE@" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

function(restore out text)
  string(REPLACE "@SEMICOLON@" ";" text "${text}")
  string(REPLACE "@OPEN@" "[" text "${text}")
  string(REPLACE "@CLOSE@" "]" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Text for roff: backslashes written as \e, a leading '.' or ''' kept as text.
function(roff out text)
  restore(text "${text}")
  string(REPLACE "\\" "\\e" text "${text}")
  # The one character beyond ASCII in the help.
  string(REPLACE "…" "\\[u2026]" text "${text}")
  if(text MATCHES "^[.']")
    set(text "\\&${text}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Option names for roff, their dashes as minus signs: \-\-density.
function(roff_name out text)
  roff(text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# One help's parts: its description (the first line), its usage, and per
# entry of its Arguments, Options and Commands sections the name(s), the
# value's type and the description, in lists prefix_names, prefix_types,
# prefix_descs and prefix_sections.
function(parse_help prefix)
  read_help(lines ${ARGN})
  set(description "")
  set(usage "")
  set(footer "")
  set(section "")
  set(names "")
  set(types "")
  set(descs "")
  set(sections "")
  set(pending FALSE)
  foreach(line IN LISTS lines)
    if(description STREQUAL "" AND NOT line STREQUAL "")
      set(description "${line}")
    elseif(line MATCHES "^Usage: (.*)$")
      set(usage "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^([A-Z][a-z]+):$")
      set(section "${CMAKE_MATCH_1}")
    elseif(pending AND line MATCHES "^        +(.*)$")
      # The description under a name and type that filled the column.
      list(APPEND descs "${CMAKE_MATCH_1}")
      set(pending FALSE)
    elseif(NOT section STREQUAL "" AND line MATCHES "^  ([^ ].*)$")
      set(entry "${CMAKE_MATCH_1}")
      set(desc "")
      if(entry MATCHES "^([^ ]+( [^ ]+)*)  +(.*)$")
        set(entry "${CMAKE_MATCH_1}")
        set(desc "${CMAKE_MATCH_3}")
      endif()
      string(REGEX MATCH "^[^ ]+" name "${entry}")
      string(LENGTH "${name}" length)
      string(SUBSTRING "${entry}" ${length} -1 type)
      string(STRIP "${type}" type)
      list(APPEND names "${name}")
      list(APPEND types "${type}@")
      list(APPEND sections "${section}")
      if(desc STREQUAL "")
        set(pending TRUE)
      else()
        list(APPEND descs "${desc}")
      endif()
    elseif(section STREQUAL "" AND NOT line STREQUAL "" AND NOT line STREQUAL description)
      set(footer "${footer}${line} ")
    elseif(NOT section STREQUAL "" AND NOT line STREQUAL "" AND NOT line MATCHES "^ ")
      # Text after the last section: the footer.
      set(footer "${footer}${line} ")
      set(section "")
    endif()
  endforeach()
  set(${prefix}_description "${description}" PARENT_SCOPE)
  set(${prefix}_usage "${usage}" PARENT_SCOPE)
  set(${prefix}_footer "${footer}" PARENT_SCOPE)
  set(${prefix}_names "${names}" PARENT_SCOPE)
  set(${prefix}_types "${types}" PARENT_SCOPE)
  set(${prefix}_descs "${descs}" PARENT_SCOPE)
  set(${prefix}_sections "${sections}" PARENT_SCOPE)
endfunction()

# The .TP entries of one help's section.
function(roff_entries out prefix wanted)
  set(text "")
  list(LENGTH ${prefix}_names count)
  if(count EQUAL 0)
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    list(GET ${prefix}_sections ${i} section)
    if(NOT section STREQUAL wanted)
      continue()
    endif()
    list(GET ${prefix}_names ${i} name)
    list(GET ${prefix}_types ${i} type)
    list(GET ${prefix}_descs ${i} desc)
    string(REGEX REPLACE "@$" "" type "${type}")
    string(REPLACE "," ", " name "${name}")
    roff_name(name "${name}")
    roff(desc "${desc}")
    set(text "${text}.TP\n\\fB${name}\\fR")
    if(NOT type STREQUAL "")
      roff(type "${type}")
      set(text "${text} \\fI${type}\\fR")
    endif()
    set(text "${text}\n${desc}\n")
  endforeach()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The words of a bash list for one help: its option names, those taking a
# value, and per option with fixed words ("odd|mirror|zero|none") a case arm
# for "command:option" (command: the command's name, or * for the program's
# own options).
function(completion_words prefix command)
  set(options "")
  set(valued "")
  set(arms "")
  list(LENGTH ${prefix}_names count)
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    list(GET ${prefix}_names ${i} name)
    if(NOT name MATCHES "^-")
      continue()
    endif()
    list(GET ${prefix}_types ${i} type)
    string(REGEX REPLACE "@$" "" type "${type}")
    string(REPLACE "," ";" each "${name}")
    foreach(n IN LISTS each)
      set(options "${options} ${n}")
      if(NOT type STREQUAL "")
        set(valued "${valued} ${n}")
      endif()
    endforeach()
    if(type MATCHES "\\|")
      string(REPLACE "|" ";" parts "${type}")
      set(words "")
      foreach(p IN LISTS parts)
        if(p MATCHES "^[a-z][a-z-]*$")
          set(words "${words} ${p}")
        endif()
      endforeach()
      if(NOT words STREQUAL "")
        string(STRIP "${words}" words)
        set(pattern "")
        foreach(n IN LISTS each)
          if(NOT pattern STREQUAL "")
            string(APPEND pattern "|")
          endif()
          string(APPEND pattern "${command}:${n}")
        endforeach()
        set(arms "${arms}        ${pattern})\n            COMPREPLY=($(compgen -W \"${words}\" -- \"$cur\"))\n            return ;;\n")
      endif()
    endif()
  endforeach()
  string(STRIP "${options}" options)
  set(${prefix}_options "${options}" PARENT_SCOPE)
  set(${prefix}_valued "${valued} " PARENT_SCOPE)
  set(${prefix}_arms "${arms}" PARENT_SCOPE)
endfunction()

parse_help(top)
set(commands "")
list(LENGTH top_names count)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  list(GET top_sections ${i} section)
  if(section STREQUAL "Commands")
    list(GET top_names ${i} name)
    list(APPEND commands ${name})
  endif()
endforeach()
if(NOT commands)
  message(FATAL_ERROR "${EXE} --help lists no commands")
endif()

# The manual page.
string(REGEX REPLACE "^brisandel: " "" summary "${top_description}")
roff(summary "${summary}")
roff(footer "${top_footer}")
roff_entries(global_options top "Options")
string(REPLACE ";" ", " command_list "${commands}")
set(man ".\\\" Made by the build from the program's help (host/cmake/HelpPages.cmake).
.TH BRISANDEL 1 \"\" \"brisandel ${VERSION}\" \"User Commands\"
.nh
.ad l
.SH NAME
brisandel \\- potential-field profile filters
.SH SYNOPSIS
.B brisandel
[\\fIOPTIONS\\fR] \\fICOMMAND\\fR [\\fICOMMAND-OPTIONS\\fR] [\\fIARGUMENTS\\fR]
.br
.B brisandel
\\fICOMMAND\\fR \\fB\\-\\-help\\fR
.SH DESCRIPTION
${summary}
.PP
Commands: ${command_list}.
The options below come before the command; each command's own follow it.
.SH OPTIONS
${global_options}.SH COMMANDS
")
foreach(command IN LISTS commands)
  parse_help(cmd ${command})
  roff(description "${cmd_description}")
  roff(usage "${cmd_usage}")
  roff_entries(arguments cmd "Arguments")
  roff_entries(options cmd "Options")
  string(APPEND man ".SS ${command}\n${description}\n.PP\n.B Usage:\n${usage}\n")
  if(NOT arguments STREQUAL "")
    string(APPEND man ".PP\nArguments:\n.RS\n${arguments}.RE\n")
  endif()
  string(APPEND man ".PP\nOptions:\n.RS\n${options}.RE\n")
  completion_words(cmd ${command})
  set(options_${command} "${cmd_options}")
  set(arms_${command} "${cmd_arms}")
  # A command's own commands (grid filter), each a section of its own; the
  # completion knows them as command/sub.
  set(subs "")
  list(LENGTH cmd_names count)
  if(count GREATER 0)
    math(EXPR last "${count} - 1")
    foreach(i RANGE ${last})
      list(GET cmd_sections ${i} section)
      if(section STREQUAL "Commands")
        list(GET cmd_names ${i} name)
        list(APPEND subs ${name})
      endif()
    endforeach()
  endif()
  set(subs_${command} "${subs}")
  foreach(sub IN LISTS subs)
    parse_help(subcmd ${command} ${sub})
    roff(description "${subcmd_description}")
    roff(usage "${subcmd_usage}")
    roff_entries(arguments subcmd "Arguments")
    roff_entries(options subcmd "Options")
    string(APPEND man ".SS ${command} ${sub}\n${description}\n.PP\n.B Usage:\n${usage}\n")
    if(NOT arguments STREQUAL "")
      string(APPEND man ".PP\nArguments:\n.RS\n${arguments}.RE\n")
    endif()
    string(APPEND man ".PP\nOptions:\n.RS\n${options}.RE\n")
    completion_words(subcmd ${command}/${sub})
    set(options_${command}/${sub} "${subcmd_options}")
    set(arms_${command}/${sub} "${subcmd_arms}")
  endforeach()
endforeach()
string(APPEND man ".SH ENVIRONMENT
.TP
.B VELMORA_DATE
The date (YYYY\\-MM\\-DD) the reference field is evaluated for, where \\fB\\-\\-date\\fR is not given; else today (UTC).
.TP
.B XDG_CONFIG_HOME
Folder of the application profile: \\fI$XDG_CONFIG_HOME/brisandel/profile.ini\\fR, else \\fI~/.config/brisandel/profile.ini\\fR.
.SH FILES
.TP
.I profile.ini
The application profile (INI): the location \\fB\\-\\-igrf\\fR stores in its [IGRF] section, used by later runs.
.TP
.I ../lib/brisandel/brisandel.so
The plug-in, found beside the program (also in \\fI../lib\\fR and the program's own folder) unless \\fB\\-\\-plugin\\fR names it.
.SH EXIT STATUS
${footer}
")
file(WRITE ${MAN} "${man}")

# The bash completion.
completion_words(top "*")
set(cases "")
set(arms "")
set(sub_cases "")
foreach(command IN LISTS commands)
  string(APPEND cases "        ${command}) options=\"${options_${command}}\" ;;\n")
  string(APPEND arms "${arms_${command}}")
  if(NOT subs_${command} STREQUAL "")
    string(REPLACE ";" " " words "${subs_${command}}")
    string(APPEND sub_cases "        ${command}) subs=\"${words}\" ;;\n")
    foreach(sub IN LISTS subs_${command})
      string(APPEND cases "        ${command}/${sub}) options=\"${options_${command}/${sub}}\" ;;\n")
      string(APPEND arms "${arms_${command}/${sub}}")
    endforeach()
  endif()
endforeach()
string(APPEND arms "${top_arms}")
string(REPLACE ";" " " command_words "${commands}")
file(WRITE ${COMPLETION} "# bash completion for brisandel, made by the build from the program's help
# (host/cmake/HelpPages.cmake): its commands, their options, and the words
# of options that take fixed ones.
_brisandel()
{
    local cur=\${COMP_WORDS[COMP_CWORD]} prev=
    (( COMP_CWORD > 0 )) && prev=\${COMP_WORDS[COMP_CWORD-1]}
    local commands=\"${command_words}\"
    local global=\"${top_options}\" global_valued=\"${top_valued}\"
    local command= i word
    for (( i = 1; i < COMP_CWORD; i++ )); do
        word=\${COMP_WORDS[i]}
        if [[ \" \$commands \" == *\" \$word \"* ]]; then
            command=\$word
            break
        fi
        [[ \$global_valued == *\" \$word \"* ]] && (( i++ ))
    done
    # The command's own command, if it has them and one is given.
    local subs=
    case \$command in
${sub_cases}    esac
    if [[ -n \$subs ]]; then
        for (( i++; i < COMP_CWORD; i++ )); do
            if [[ \" \$subs \" == *\" \${COMP_WORDS[i]} \"* ]]; then
                command=\$command/\${COMP_WORDS[i]}
                subs=
                break
            fi
        done
    fi
    local options=\"\"
    case \$command in
${cases}    esac
    case \$command:\$prev in
${arms}    esac
    if [[ \$cur == -* ]]; then
        COMPREPLY=(\$(compgen -W \"\$options \$global\" -- \"\$cur\"))
        return
    fi
    if [[ -z \$command && \$global_valued != *\" \$prev \"* ]]; then
        COMPREPLY=(\$(compgen -W \"\$commands\" -- \"\$cur\"))
        return
    fi
    # Files, for INPUT and for options that take a value; and a command's
    # own commands.
    COMPREPLY=(\$(compgen -W \"\$subs\" -- \"\$cur\") \$(compgen -f -- \"\$cur\"))
}
complete -o filenames -F _brisandel brisandel
")
