// Console error-report service, for real runs of a task. Each report is
// printed to standard error as one line
//
//   report IDENTIFIER (STATUS): text with its tokens expanded
//
// where STATUS is the status at the call, by name for the library's four
// status values and as a number otherwise. A text's trailing line feeds are
// dropped and any other line feed starts an indented continuation line.
//
// Each report is printed as it is made. Reports made inside a context that
// vaskMark opened are kept with that context and dropped when vaskRlse
// closes it: such a context belongs to a probe (MORV_GREF) whose answer is
// its result.
//
// morv_console_hold_reports(1) holds the activation's reports instead,
// from haldStart to haldStop: a final status that is not 0 prints them all,
// in order; a final status of 0 drops them (the task dealt with what it was
// told).
//
// Beside what it prints, the service keeps the activation's reports, shown
// or not, for a host that hands them on (morv_console_each_report).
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

// Non-zero: hold the activation's reports and print them only when its
// final status is not 0.
void morv_console_hold_reports(int32_t on);

// Prints the reports held so far: for a run that ends without reaching
// haldStop (a task that ended the process).
void morv_console_show_held_reports(void);

// Non-zero while a report made now would be dropped: a vaskMark context
// (a probe's) is open.
int32_t morv_console_reports_dropped(void);

// The most reports of one activation kept for morv_console_each_report;
// past it they are still printed or dropped as above.
#define MORV_CONSOLE_KEPT_REPORTS 1000

// One report of the activation: its identifier and expanded text (as the
// library gave them, unchecked bytes), the status at the call, and whether
// the console printed it (0 for one dropped: held by a run whose final
// status was 0, or made inside a vaskMark context).
typedef void (*morv_console_report_fn)(void* context, const char* identifier, const char* text,
                                       int32_t status, int32_t shown);

// Hands each report kept since haldStart to each, in the order made: for
// after haldStop, when each one's fate is known.
void morv_console_each_report(morv_console_report_fn each, void* context);

#ifdef __cplusplus
}
#endif

#endif
