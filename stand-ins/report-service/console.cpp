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

struct State {
  report_tokens::Table tokens;
  std::vector<std::string> held;   // lines of this activation, not yet printed
  std::vector<std::string> inner;  // lines of open vaskMark contexts
  std::vector<std::size_t> marks;  // where each open context's lines begin
  bool hold = false;

  void flush() {
    for (const std::string& line : held) print(line);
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

int32_t morv_console_reports_dropped(void) { return console::state().marks.empty() ? 0 : 1; }

void vaskRep(const char* identifier, const char* text, int32_t* status) {
  console::State& state = console::state();
  std::string line = console::report_line(report_tokens::text_of(identifier),
                                          state.tokens.expand(report_tokens::text_of(text)),
                                          status ? *status : 0);
  if (!state.marks.empty()) state.inner.push_back(std::move(line));
  else if (state.hold) state.held.push_back(std::move(line));
  else console::print(line);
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

// A nested context keeps its reports; closing it drops them. Closing the
// activation's own context (no nested one open) changes nothing.
void vaskMark(void) { console::state().marks.push_back(console::state().inner.size()); }
void vaskRlse(void) {
  console::State& state = console::state();
  if (state.marks.empty()) return;
  state.inner.resize(state.marks.back());
  state.marks.pop_back();
}

// MSGDEF and any other tuning change nothing in a console.
void vaskTune(const char* /*name*/, int32_t /*value*/, int32_t* /*status*/) {}

// A fresh error context starts without tokens or reports.
void haldStart(void) {
  console::state().tokens.clear();
  console::state().held.clear();
  console::state().inner.clear();
  console::state().marks.clear();
}

void haldStop(int32_t* status) {
  console::State& state = console::state();
  if (status && *status != 0) state.flush();
  else state.held.clear();
}

}  // extern "C"
#pragma GCC visibility pop
