// Console error-report service and its front end (see console.h).
#include "console.h"

#include <cstdio>
#include <vector>

#include "services.h"
#include "tokens.h"

namespace console {
namespace {

void print(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

// A report of the activation, kept for the host (morv_console_each_report).
struct Kept {
  std::string identifier;
  std::string text;
  std::int32_t status;
  bool shown;
};

// A line not yet printed, and the kept report it tells (none past the bound).
struct Pending {
  std::string line;
  std::size_t kept;
};
constexpr std::size_t kNotKept = static_cast<std::size_t>(-1);

struct State {
  report_tokens::Table tokens;
  std::vector<Pending> held;       // lines of this activation, not yet printed
  std::size_t marks = 0;           // open vaskMark contexts: their reports are never printed
  std::vector<Kept> kept;          // the activation's first reports, shown or not
  bool hold = false;

  void show(const Pending& pending) {
    print(pending.line);
    if (pending.kept != kNotKept) kept[pending.kept].shown = true;
  }
  void flush() {
    for (const Pending& pending : held) show(pending);
    held.clear();
  }
  // A task that ends the process itself never reaches haldStop.
  ~State() { flush(); }
};

State& state() {
  static State the_state;
  return the_state;
}

}  // namespace

std::string report_line(const std::string& identifier, const std::string& expanded_text,
                        std::int32_t status) {
  std::string text = expanded_text;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  std::string line = "report " + identifier + " (" + report_tokens::status_name(status) + "): ";
  for (char c : text) {
    if (c == '\n') line += "\n    ";
    else line += c;
  }
  return line;
}

}  // namespace console

// Only the service's own routines are exported: the process takes them
// from this library, loaded globally, without the library naming it.
#pragma GCC visibility push(default)
extern "C" {

void morv_console_hold_reports(int32_t on) { console::state().hold = on != 0; }

void morv_console_show_held_reports(void) { console::state().flush(); }

int32_t morv_console_reports_dropped(void) { return console::state().marks > 0 ? 1 : 0; }

void morv_console_each_report(morv_console_report_fn each, void* context) {
  for (const console::Kept& report : console::state().kept) {
    each(context, report.identifier.c_str(), report.text.c_str(), report.status, report.shown ? 1 : 0);
  }
}

void vaskRep(const char* identifier, const char* text, int32_t* status) {
  console::State& state = console::state();
  const std::int32_t at_call = status ? *status : 0;
  std::string name = report_tokens::text_of(identifier);
  std::string expanded = state.tokens.expand(report_tokens::text_of(text));
  std::size_t kept = console::kNotKept;
  if (state.kept.size() < MORV_CONSOLE_KEPT_REPORTS) {
    kept = state.kept.size();
    state.kept.push_back(console::Kept{name, expanded, at_call, false});
  }
  if (state.marks > 0) return;  // dropped with its context
  console::Pending pending{console::report_line(name, expanded, at_call), kept};
  if (state.hold) state.held.push_back(std::move(pending));
  else state.show(pending);
}

void vaskSetc(const char* token, const char* text) {
  console::state().tokens.set(report_tokens::text_of(token), report_tokens::text_of(text));
}

void vaskSeti(const char* token, int32_t value) {
  console::state().tokens.set(report_tokens::text_of(token), std::to_string(value));
}

void vaskFacer(const char* token, int32_t status_value) {
  console::state().tokens.set(report_tokens::text_of(token),
                              report_tokens::status_name(status_value));
}

// The reports of a nested context are never printed: it belongs to a
// probe. Closing the activation's own context (none nested open) changes nothing.
void vaskMark(void) { console::state().marks++; }
void vaskRlse(void) {
  console::State& state = console::state();
  if (state.marks > 0) state.marks--;
}

// MSGDEF and any other tuning change nothing in a console.
void vaskTune(const char* /*name*/, int32_t /*value*/, int32_t* /*status*/) {}

// A fresh error context starts without tokens or reports.
void haldStart(void) {
  console::state().tokens.clear();
  console::state().held.clear();
  console::state().marks = 0;
  console::state().kept.clear();
}

void haldStop(int32_t* status) {
  console::State& state = console::state();
  if (status && *status != 0) state.flush();
  else state.held.clear();
}

}  // extern "C"
#pragma GCC visibility pop
