# Reads runner/options.table, the one list of morv-run's options, and makes
# from it what knows them: bin/morv-run's table of the options (whose
# values it skips), the launcher's case list of them, the runner's Options
# class and the manual page's OPTIONS section. The table's format is told
# at its top.
#
#   morv_options_read(TABLE)             the records, as MORV_OPTION_<i>_*
#   morv_options_dispatch_cases(VAR)     shell case branches
#   morv_options_taskless_cases(VAR)     a shell case branch of the options that run no task
#   morv_options_write_dispatch(FILE)    bin/morv-run's table of the options, a C++ header
#   morv_options_write_java(FILE)        Options.java
#   morv_options_man(VAR)                roff for the OPTIONS section
#   morv_options_completion(PREFIX)      the bash completion's lists of options

# Texts travel through CMake lists, whose separators these would be.
string(ASCII 1 _morv_options_semicolon)
string(ASCII 2 _morv_options_open)
string(ASCII 3 _morv_options_close)
string(ASCII 4 _morv_options_backslash)

function(_morv_options_fail line message)
  message(FATAL_ERROR "${MORV_OPTIONS_TABLE} line ${line}: ${message}")
endfunction()

function(_morv_options_restore var)
  set(_text "${${var}}")
  string(REPLACE "${_morv_options_semicolon}" ";" _text "${_text}")
  string(REPLACE "${_morv_options_open}" "[" _text "${_text}")
  string(REPLACE "${_morv_options_close}" "]" _text "${_text}")
  string(REPLACE "${_morv_options_backslash}" "\\" _text "${_text}")
  set(${var} "${_text}" PARENT_SCOPE)
endfunction()

macro(_morv_options_end_record)
  if(_count GREATER 0)
    set(_needed HELP)
    if(NOT MORV_OPTION_${_count}_HIDDEN)
      list(APPEND _needed GROUP)
    endif()
    foreach(_field IN LISTS _needed)
      if(NOT DEFINED MORV_OPTION_${_count}_${_field})
        string(TOLOWER ${_field} _name)
        _morv_options_fail(${_record_line} "option ${MORV_OPTION_${_count}_LONG} has no ${_name}:")
      endif()
    endforeach()
    if(NOT DEFINED MORV_OPTION_${_count}_MAN)
      set(MORV_OPTION_${_count}_MAN "${MORV_OPTION_${_count}_HELP}")
    endif()
  endif()
endmacro()

# Sets MORV_OPTIONS_COUNT and, for each record i (from 1): MORV_OPTION_<i>_
# LONG, SHORT (or empty), VALUE (or empty), GROUP, BATCH, HIDDEN, TASKLESS and
# COLD (TRUE or FALSE), ANSWER (or empty), HELP and MAN, with the table's ';',
# '[', ']' and '\' held as stand-ins.
macro(morv_options_read table)
  set(MORV_OPTIONS_TABLE ${table})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${table})
  file(READ ${table} _text)
  string(REPLACE "\\" "${_morv_options_backslash}" _text "${_text}")
  string(REPLACE ";" "${_morv_options_semicolon}" _text "${_text}")
  string(REPLACE "[" "${_morv_options_open}" _text "${_text}")
  string(REPLACE "]" "${_morv_options_close}" _text "${_text}")
  string(REPLACE "\n" ";" _lines "${_text}")
  set(_count 0)
  set(_number 0)
  set(_field "")
  set(_longs "")
  foreach(_line IN LISTS _lines)
    math(EXPR _number "${_number} + 1")
    if(_line MATCHES "^#" OR _line MATCHES "^[ \t]*$")
      set(_field "")
    elseif(_line MATCHES "^[ \t]+(.*)$")
      if(_field STREQUAL "")
        _morv_options_fail(${_number} "a line that goes on no field")
      endif()
      string(APPEND MORV_OPTION_${_count}_${_field} " ${CMAKE_MATCH_1}")
    elseif(_line MATCHES "^option:[ \t]*(.*[^ \t])[ \t]*$")
      _morv_options_end_record()
      math(EXPR _count "${_count} + 1")
      set(_record_line ${_number})
      set(_field "")
      set(MORV_OPTION_${_count}_SHORT "")
      set(MORV_OPTION_${_count}_LONG "")
      set(MORV_OPTION_${_count}_VALUE "")
      set(MORV_OPTION_${_count}_BATCH FALSE)
      set(MORV_OPTION_${_count}_HIDDEN FALSE)
      set(MORV_OPTION_${_count}_TASKLESS FALSE)
      set(MORV_OPTION_${_count}_COLD FALSE)
      set(MORV_OPTION_${_count}_ANSWER "")
      unset(MORV_OPTION_${_count}_GROUP)
      unset(MORV_OPTION_${_count}_HELP)
      unset(MORV_OPTION_${_count}_MAN)
      string(REGEX REPLACE "[ \t]+" ";" _words "${CMAKE_MATCH_1}")
      foreach(_word IN LISTS _words)
        if(NOT MORV_OPTION_${_count}_VALUE STREQUAL "")
          _morv_options_fail(${_number} "'${_word}' after the value '${MORV_OPTION_${_count}_VALUE}'")
        elseif(_word MATCHES "^-[A-Za-z]$" AND MORV_OPTION_${_count}_LONG STREQUAL "")
          set(MORV_OPTION_${_count}_SHORT ${_word})
        elseif(_word MATCHES "^--([a-z][a-z-]*)?$" AND MORV_OPTION_${_count}_LONG STREQUAL "")
          set(MORV_OPTION_${_count}_LONG ${_word})
        elseif(_word MATCHES "^[A-Z][A-Z/]*(\\.\\.\\.)?$" AND NOT MORV_OPTION_${_count}_LONG STREQUAL "")
          set(MORV_OPTION_${_count}_VALUE ${_word})
        else()
          _morv_options_fail(${_number} "'${_word}' is not a short name, then a long name, then a value")
        endif()
      endforeach()
      if(MORV_OPTION_${_count}_LONG STREQUAL "")
        _morv_options_fail(${_number} "an option needs a long name (--name)")
      endif()
      if(MORV_OPTION_${_count}_LONG IN_LIST _longs)
        _morv_options_fail(${_number} "${MORV_OPTION_${_count}_LONG} is listed twice")
      endif()
      list(APPEND _longs ${MORV_OPTION_${_count}_LONG} ${MORV_OPTION_${_count}_SHORT})
    elseif(_line MATCHES "^(group|batch|hidden|taskless|cold|answer|help|man):[ \t]*(.*)$")
      if(_count EQUAL 0)
        _morv_options_fail(${_number} "a field before the first option:")
      endif()
      string(TOUPPER ${CMAKE_MATCH_1} _field)
      set(_value "${CMAKE_MATCH_2}")
      if(_field MATCHES "^(BATCH|HIDDEN|TASKLESS|COLD)$")
        if(NOT _value STREQUAL "yes")
          _morv_options_fail(${_number} "${CMAKE_MATCH_1}: is yes, or left out")
        endif()
        set(MORV_OPTION_${_count}_${_field} TRUE)
        set(_field "")
      elseif(_field STREQUAL "ANSWER")
        if(NOT _value MATCHES "^[a-z_]+$")
          _morv_options_fail(${_number} "answer: is the name of a function of morv::warm")
        endif()
        set(MORV_OPTION_${_count}_ANSWER "${_value}")
        set(_field "")
      else()
        set(MORV_OPTION_${_count}_${_field} "${_value}")
      endif()
    else()
      _morv_options_fail(${_number}
        "not an option:, group:, batch:, hidden:, taskless:, cold:, answer:, help: or man: line")
    endif()
  endforeach()
  _morv_options_end_record()
  set(MORV_OPTIONS_COUNT ${_count})
endmacro()

# The case branches of the launcher's scan for the task: an option with a
# value has it skipped; one that takes the rest ends the scan, with no task.
function(morv_options_dispatch_cases var)
  set(_skip "")
  set(_rest "")
  foreach(_i RANGE 1 ${MORV_OPTIONS_COUNT})
    if(MORV_OPTION_${_i}_VALUE MATCHES "\\.\\.\\.$")
      list(APPEND _rest ${MORV_OPTION_${_i}_SHORT} ${MORV_OPTION_${_i}_LONG})
    elseif(NOT MORV_OPTION_${_i}_VALUE STREQUAL "")
      list(APPEND _skip ${MORV_OPTION_${_i}_SHORT} ${MORV_OPTION_${_i}_LONG})
    endif()
  endforeach()
  set(_cases "")
  if(_skip)
    list(JOIN _skip " | " _names)
    string(APPEND _cases "      ${_names})\n        skip=yes; continue ;;\n")
  endif()
  if(_rest)
    list(JOIN _rest " | " _names)
    string(APPEND _cases "      ${_names}) break ;;\n")
  endif()
  string(REGEX REPLACE "\n$" "" _cases "${_cases}")
  set(${var} "${_cases}" PARENT_SCOPE)
endfunction()

# bin/morv-run's table of the options (dispatch/option.h tells its rows),
# a row for each name of each option: what follows it, whether it runs no
# task, whether it keeps a run cold, and the warm client's function that
# answers it.
function(morv_options_write_dispatch file)
  set(_rows "")
  foreach(_i RANGE 1 ${MORV_OPTIONS_COUNT})
    if(MORV_OPTION_${_i}_VALUE MATCHES "\\.\\.\\.$")
      set(_takes rest)
    elseif(NOT MORV_OPTION_${_i}_VALUE STREQUAL "")
      set(_takes value)
    else()
      set(_takes nothing)
    endif()
    set(_taskless false)
    set(_cold false)
    set(_answer nullptr)
    if(MORV_OPTION_${_i}_TASKLESS)
      set(_taskless true)
    endif()
    if(MORV_OPTION_${_i}_COLD)
      set(_cold true)
    endif()
    if(NOT MORV_OPTION_${_i}_ANSWER STREQUAL "")
      set(_answer "&morv::warm::${MORV_OPTION_${_i}_ANSWER}")
    endif()
    foreach(_name ${MORV_OPTION_${_i}_SHORT} ${MORV_OPTION_${_i}_LONG})
      string(APPEND _rows "    {\"${_name}\", Takes::${_takes}, ${_taskless}, ${_cold}, ${_answer}},\n")
    endforeach()
  endforeach()
  file(WRITE ${file}.new "// Made by the build from runner/options.table; change that, not this.
#ifndef MORV_DISPATCH_OPTIONS_H
#define MORV_DISPATCH_OPTIONS_H

#include \"client.h\"
#include \"option.h\"

namespace morv::dispatch {

inline constexpr Option options[] = {
${_rows}};

}  // namespace morv::dispatch

#endif
")
  file(COPY_FILE ${file}.new ${file} ONLY_IF_DIFFERENT)
  file(REMOVE ${file}.new)
endfunction()

# The case branch, for the launchers' scans, that sets taskless=yes for an
# option that runs no task.
function(morv_options_taskless_cases var)
  set(_names "")
  foreach(_i RANGE 1 ${MORV_OPTIONS_COUNT})
    if(MORV_OPTION_${_i}_TASKLESS)
      list(APPEND _names ${MORV_OPTION_${_i}_SHORT} ${MORV_OPTION_${_i}_LONG})
    endif()
  endforeach()
  list(JOIN _names " | " _names)
  set(${var} "    ${_names}) taskless=yes ;;" PARENT_SCOPE)
endfunction()

# WIDTH-column lines of WORDS (a list), the first after FIRST, the others
# after INDENT.
function(_morv_options_wrap var width first indent words)
  set(_out "")
  set(_line "${first}")
  string(LENGTH "${indent}" _indent_length)
  string(LENGTH "${first}" _length)
  set(_empty TRUE)
  foreach(_word IN LISTS words)
    string(LENGTH "${_word}" _word_length)
    math(EXPR _after "${_length} + 1 + ${_word_length}")
    if(_empty)
      string(APPEND _line "${_word}")
      math(EXPR _length "${_length} + ${_word_length}")
      set(_empty FALSE)
    elseif(_after GREATER width)
      string(APPEND _out "${_line}\n")
      set(_line "${indent}${_word}")
      math(EXPR _length "${_indent_length} + ${_word_length}")
    else()
      string(APPEND _line " ${_word}")
      set(_length ${_after})
    endif()
  endforeach()
  string(APPEND _out "${_line}\n")
  set(${var} "${_out}" PARENT_SCOPE)
endfunction()

function(_morv_options_java_string var text)
  string(REPLACE "${_morv_options_backslash}" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  set(${var} "${text}" PARENT_SCOPE)
endfunction()

# The option sections of --help: a heading for each group, in the table's
# order, and each option's names beside its text.
function(_morv_options_help var)
  set(_help "")
  set(_group "")
  set(_column 23)
  string(REPEAT " " ${_column} _indent)
  foreach(_i RANGE 1 ${MORV_OPTIONS_COUNT})
    if(MORV_OPTION_${_i}_HIDDEN)
      continue()
    endif()
    if(NOT MORV_OPTION_${_i}_GROUP STREQUAL _group)
      if(NOT _group STREQUAL "")
        string(APPEND _help "\n")
      endif()
      set(_group "${MORV_OPTION_${_i}_GROUP}")
      string(APPEND _help "${_group}:\n")
    endif()
    if(MORV_OPTION_${_i}_SHORT STREQUAL "")
      set(_label "      ${MORV_OPTION_${_i}_LONG}")
    else()
      set(_label "  ${MORV_OPTION_${_i}_SHORT}, ${MORV_OPTION_${_i}_LONG}")
    endif()
    if(NOT MORV_OPTION_${_i}_VALUE STREQUAL "")
      string(APPEND _label " ${MORV_OPTION_${_i}_VALUE}")
    endif()
    string(LENGTH "${_label}" _length)
    math(EXPR _pad "${_column} - ${_length}")
    if(_pad GREATER_EQUAL 2)
      string(REPEAT " " ${_pad} _spaces)
      set(_first "${_label}${_spaces}")
    else()
      string(APPEND _help "${_label}\n")
      set(_first "${_indent}")
    endif()
    string(REGEX REPLACE "\\*([^* ]+)\\*" "\\1" _text "${MORV_OPTION_${_i}_HELP}")
    string(REGEX REPLACE " +" ";" _words "${_text}")
    _morv_options_wrap(_lines 79 "${_first}" "${_indent}" "${_words}")
    string(APPEND _help "${_lines}")
  endforeach()
  set(${var} "${_help}" PARENT_SCOPE)
endfunction()

# Options.java: the table as Java.
function(morv_options_write_java file)
  set(_java "")
  string(APPEND _java "package org.morv.runner;

import java.util.ArrayList;
import java.util.List;

// Made by the build from runner/options.table; change that, not this.

/** The options of morv-run: their names, what their value stands for, and --help. */
final class Options {
  /** One option of the command line. */
  static final class Option {
    /** Its long name, such as \"--values\"; \"--\" ends the options. */
    final String name;
    /** Its short name, such as \"-f\", or null. */
    final String shortName;
    /**
     * What its value stands for, such as \"FILE\"; null for an option without
     * one, and ending in \"...\" for one that takes the rest of the command line.
     */
    final String value;
    /** Whether it goes with --batch only. */
    final boolean batchOnly;
    /** Whether bin/morv-run answers it itself, with no Java VM. */
    final boolean answeredByDispatcher;

    Option(String name, String shortName, String value, boolean batchOnly, boolean answeredByDispatcher) {
      this.name = name;
      this.shortName = shortName;
      this.value = value;
      this.batchOnly = batchOnly;
      this.answeredByDispatcher = answeredByDispatcher;
    }

    /** Whether the next argument (or the text after \"=\") is its value. */
    boolean takesValue() {
      return value != null && !takesRest();
    }

    /** Whether every argument after it is its value. */
    boolean takesRest() {
      return value != null && value.endsWith(\"...\");
    }

    /** The name a user knows it by best: the short one, if it has one. */
    String shown() {
      return shortName != null ? shortName : name;
    }
  }

  /** Every option, in the order --help lists them. */
  static final List<Option> ALL = List.of(\n")
  set(_entries "")
  foreach(_i RANGE 1 ${MORV_OPTIONS_COUNT})
    if(MORV_OPTION_${_i}_HIDDEN)
      continue()
    endif()
    set(_short null)
    if(NOT MORV_OPTION_${_i}_SHORT STREQUAL "")
      set(_short "\"${MORV_OPTION_${_i}_SHORT}\"")
    endif()
    set(_value null)
    if(NOT MORV_OPTION_${_i}_VALUE STREQUAL "")
      set(_value "\"${MORV_OPTION_${_i}_VALUE}\"")
    endif()
    if(MORV_OPTION_${_i}_BATCH)
      set(_batch true)
    else()
      set(_batch false)
    endif()
    if(MORV_OPTION_${_i}_ANSWER STREQUAL "")
      set(_answered false)
    else()
      set(_answered true)
    endif()
    list(APPEND _entries
         "      new Option(\"${MORV_OPTION_${_i}_LONG}\", ${_short}, ${_value}, ${_batch}, ${_answered})")
  endforeach()
  list(JOIN _entries ",\n" _entries)
  string(APPEND _java "${_entries});

  /** The options' part of --help: a heading for each group, then its options. */
  static final String HELP =\n")
  _morv_options_help(_help)
  string(REGEX REPLACE "\n$" "" _help "${_help}")
  string(REPLACE "\n" ";" _help_lines "${_help}")
  set(_java_lines "")
  foreach(_line IN LISTS _help_lines)
    _morv_options_java_string(_line "${_line}")
    list(APPEND _java_lines "\"${_line}\\n\"")
  endforeach()
  list(JOIN _java_lines "\n          + " _java_help)
  string(APPEND _java "      ${_java_help};

  private Options() {}

  /** The option of that name, short or long, or null. */
  static Option named(String name) {
    for (Option option : ALL) {
      if (option.name.equals(name) || name.equals(option.shortName)) return option;
    }
    return null;
  }

  /** The options that go with --batch only, as a list in words: \"-j, --fresh and --slice\". */
  static String batchOnly() {
    List<String> names = new ArrayList<>();
    for (Option option : ALL) {
      if (option.batchOnly) names.add(option.shown());
    }
    int last = names.size() - 1;
    return last < 1 ? String.join(\"\", names)
        : String.join(\", \", names.subList(0, last)) + \" and \" + names.get(last);
  }
}
")
  _morv_options_restore(_java)
  file(WRITE ${file}.new "${_java}")
  file(COPY_FILE ${file}.new ${file} ONLY_IF_DIFFERENT)
  file(REMOVE ${file}.new)
endfunction()

# The bash completion's word lists, each a blank-separated list of names:
# <PREFIX>_OPTIONS the user's options (those it offers), <PREFIX>_FILE those
# whose value is a file's name, <PREFIX>_VALUE those whose value is another
# thing, <PREFIX>_REST those that take the rest of the line as files.
function(morv_options_completion prefix)
  foreach(_list OPTIONS FILE VALUE REST)
    set(_${_list} "")
  endforeach()
  foreach(_i RANGE 1 ${MORV_OPTIONS_COUNT})
    set(_names ${MORV_OPTION_${_i}_SHORT} ${MORV_OPTION_${_i}_LONG})
    if(NOT MORV_OPTION_${_i}_HIDDEN)
      list(APPEND _OPTIONS ${_names})
    endif()
    set(_value "${MORV_OPTION_${_i}_VALUE}")
    if(_value MATCHES "\\.\\.\\.$")
      list(APPEND _REST ${_names})
    elseif(_value MATCHES "^(FILE|TABLE|PART)$")
      list(APPEND _FILE ${_names})
    elseif(NOT _value STREQUAL "")
      list(APPEND _VALUE ${_names})
    endif()
  endforeach()
  foreach(_list OPTIONS FILE VALUE REST)
    list(JOIN _${_list} " " _words)
    set(${prefix}_${_list} "${_words}" PARENT_SCOPE)
  endforeach()
endfunction()

# One word of a manual page text in roff: an option name in bold, *WORD* in
# italics.
function(_morv_options_roff_word var word)
  string(REPLACE "${_morv_options_backslash}" "\\e" word "${word}")
  if(word MATCHES "^([(\"]*)(--?[A-Za-z][A-Za-z0-9-]*)(.*)$")
    set(_before "${CMAKE_MATCH_1}")
    set(_name "${CMAKE_MATCH_2}")
    set(_after "${CMAKE_MATCH_3}")
    string(REPLACE "-" "\\-" _name "${_name}")
    set(word "${_before}\\fB${_name}\\fR${_after}")
  elseif(word MATCHES "^-")
    # A minus, not a hyphen.
    string(REGEX REPLACE "^-" "\\\\-" word "${word}")
  endif()
  string(REGEX REPLACE "\\*([^* ]+)\\*" "\\\\fI\\1\\\\fR" word "${word}")
  set(${var} "${word}" PARENT_SCOPE)
endfunction()

# The OPTIONS section's body: a .TP paragraph per option, in the table's order.
function(morv_options_man var)
  set(_man "")
  foreach(_i RANGE 1 ${MORV_OPTIONS_COUNT})
    if(MORV_OPTION_${_i}_HIDDEN)
      continue()
    endif()
    string(REPLACE "-" "\\-" _long "${MORV_OPTION_${_i}_LONG}")
    set(_tag "\\fB${_long}\\fR")
    if(NOT MORV_OPTION_${_i}_SHORT STREQUAL "")
      string(REPLACE "-" "\\-" _short "${MORV_OPTION_${_i}_SHORT}")
      set(_tag "\\fB${_short}\\fR, ${_tag}")
    endif()
    if(NOT MORV_OPTION_${_i}_VALUE STREQUAL "")
      string(REGEX REPLACE "([A-Z]+)" "\\\\fI\\1\\\\fR" _value "${MORV_OPTION_${_i}_VALUE}")
      string(APPEND _tag " ${_value}")
    endif()
    string(APPEND _man ".TP\n${_tag}\n")
    string(REGEX REPLACE " +" ";" _words "${MORV_OPTION_${_i}_MAN}")
    set(_roff_words "")
    foreach(_word IN LISTS _words)
      _morv_options_roff_word(_word "${_word}")
      list(APPEND _roff_words "${_word}")
    endforeach()
    _morv_options_wrap(_lines 78 "" "" "${_roff_words}")
    # A line that starts with . or ' would be a request.
    string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" _lines "${_lines}")
    string(APPEND _man "${_lines}")
  endforeach()
  string(REGEX REPLACE "\n$" "" _man "${_man}")
  _morv_options_restore(_man)
  set(${var} "${_man}" PARENT_SCOPE)
endfunction()
