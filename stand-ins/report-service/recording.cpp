// Recording error-report service: keeps every call, in order, and expands
// report tokens as the console service does (tokens.cpp serves both).
#include "recording.h"

#include "services.h"
#include "tokens.h"

namespace recording {
namespace {

// Logs each service call as an event in one process-wide list, so that a test can check what was
// called, in which order and with which values. The token calls also update a shared table, from
// which vaskRep expands its text at the moment of the call; a token changed later leaves earlier
// records as they were.
std::vector<Event>& log() {
  static std::vector<Event> events;
  return events;
}

report_tokens::Table& tokens() {
  static report_tokens::Table table;
  return table;
}

void record(std::string kind, std::string identifier, std::string text, std::int32_t value) {
  log().push_back(Event{std::move(kind), std::move(identifier), std::move(text), value});
}

}  // namespace

// Refers to the live log: later service calls add to it and clear() empties it, so references to
// its elements do not outlast either.
const std::vector<Event>& events() { return log(); }

// Copies the reports out, so the result stays as it is when the log grows or is cleared.
std::vector<Report> reports() {
  std::vector<Report> result;
  for (const Event& event : log()) {
    if (event.kind == "rep") result.push_back(Report{event.identifier, event.text, event.value});
  }
  return result;
}

void clear() {
  log().clear();
  tokens().clear();
}

std::string status_name(std::int32_t status) { return report_tokens::status_name(status); }

}  // namespace recording

using recording::record;

extern "C" {

// The status is only read, never changed; a null one is recorded as 0.
void vaskRep(const char* identifier, const char* text, int32_t* status) {
  record("rep", report_tokens::text_of(identifier),
         recording::tokens().expand(report_tokens::text_of(text)), status ? *status : 0);
}

void vaskSetc(const char* token, const char* text) {
  std::string name = report_tokens::text_of(token);
  std::string value = report_tokens::text_of(text);
  recording::tokens().set(name, value);
  record("setc", name, value, 0);
}

void vaskSeti(const char* token, int32_t value) {
  std::string name = report_tokens::text_of(token);
  recording::tokens().set(name, std::to_string(value));
  record("seti", name, "", value);
}

void vaskFacer(const char* token, int32_t status_value) {
  std::string name = report_tokens::text_of(token);
  std::string text = recording::status_name(status_value);
  recording::tokens().set(name, text);
  record("facer", name, text, status_value);
}

// Contexts are logged but not acted on: reports made between a mark and its release still appear
// in reports().
void vaskMark(void) { record("mark", "", "", 0); }

void vaskRlse(void) { record("rlse", "", "", 0); }

void vaskTune(const char* name, int32_t value, int32_t* /*status*/) {
  record("tune", report_tokens::text_of(name), "", value);
}

// A fresh error context starts without tokens.
void haldStart(void) {
  // Only the tokens go here; events of earlier activations stay until clear().
  recording::tokens().clear();
  record("haldStart", "", "", 0);
}

void haldStop(int32_t* status) { record("haldStop", "", "", status ? *status : 0); }

}  // extern "C"
