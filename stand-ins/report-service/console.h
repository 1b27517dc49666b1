// Console error-report service, for real runs of a task. Each report is
// printed to standard error as one line
//
//   report IDENTIFIER (STATUS): text with its tokens expanded
//
// where STATUS is the status at the call, by name for the library's four
// status values and as a number otherwise. A text's trailing line feeds are
// dropped and any other line feed starts an indented continuation line.
//
// Reports are held from haldStart to haldStop, as the error system's own
// contexts hold them: a final status that is not 0 prints them all, in
// order; a final status of 0 means the task dealt with every failure it
// was told of (a null value it chose to accept, say), and they are dropped.
// Reports still held when the process exits (a task that called STOP) are
// printed then. morv_console_report_all(1) prints each report at once
// instead, and keeps none.
#ifndef MORV_CONSOLE_SERVICE_H
#define MORV_CONSOLE_SERVICE_H

#include <stdint.h>

#ifdef __cplusplus
#include <string>

namespace console {

// The line printed for one report, without its final line feed.
std::string report_line(const std::string& identifier, const std::string& expanded_text,
                        std::int32_t status);

}  // namespace console

extern "C" {
#endif

// Non-zero: print every report as it is made, those of failures the task
// dealt with included.
void morv_console_report_all(int32_t on);

#ifdef __cplusplus
}
#endif

#endif
