// Recording error-report service: keeps every call, in order, and expands
// report tokens the way the real service does.
#include "recording.h"

#include <cctype>
#include <map>

#include "services.h"

namespace recording {
namespace {

std::vector<Event>& log() {
  static std::vector<Event> events;
  return events;
}

std::map<std::string, std::string>& tokens() {
  static std::map<std::string, std::string> values;
  return values;
}

void record(std::string kind, std::string identifier, std::string text, std::int32_t value) {
  log().push_back(Event{std::move(kind), std::move(identifier), std::move(text), value});
}

std::string text_of(const char* text) { return text ? std::string(text) : std::string(); }

bool is_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// "^" followed by the longest run of name characters that names a set
// token; anything else stays as written.
std::string expand(const std::string& text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '^') {
      out += text[i++];
      continue;
    }
    std::size_t end = i + 1;
    while (end < text.size() && is_name_char(text[end])) ++end;
    bool replaced = false;
    for (std::size_t stop = end; stop > i + 1; --stop) {
      auto found = tokens().find(text.substr(i + 1, stop - i - 1));
      if (found != tokens().end()) {
        out += found->second;
        i = stop;
        replaced = true;
        break;
      }
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

}  // namespace

const std::vector<Event>& events() { return log(); }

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

std::string status_name(std::int32_t status) {
  switch (status) {
    case 145392635: return "STATUS_BRIDGE_ERROR";
    case 145392499: return "STATUS_TOO_MANY_VALUES";
    case 146703163: return "STATUS_NULL_VALUE";
    case 146703171: return "STATUS_ABORT_VALUE";
    default: return std::to_string(status);
  }
}

}  // namespace recording

using recording::record;

extern "C" {

void vaskRep(const char* identifier, const char* text, int32_t* status) {
  record("rep", recording::text_of(identifier), recording::expand(recording::text_of(text)),
         status ? *status : 0);
}

void vaskSetc(const char* token, const char* text) {
  std::string name = recording::text_of(token);
  std::string value = recording::text_of(text);
  recording::tokens()[name] = value;
  record("setc", name, value, 0);
}

void vaskSeti(const char* token, int32_t value) {
  std::string name = recording::text_of(token);
  recording::tokens()[name] = std::to_string(value);
  record("seti", name, "", value);
}

void vaskFacer(const char* token, int32_t status_value) {
  std::string name = recording::text_of(token);
  std::string text = recording::status_name(status_value);
  recording::tokens()[name] = text;
  record("facer", name, text, status_value);
}

void vaskMark(void) { record("mark", "", "", 0); }

void vaskRlse(void) { record("rlse", "", "", 0); }

void vaskTune(const char* name, int32_t value, int32_t* /*status*/) {
  record("tune", recording::text_of(name), "", value);
}

// A fresh error context starts without tokens.
void haldStart(void) {
  recording::tokens().clear();
  record("haldStart", "", "", 0);
}

void haldStop(int32_t* status) { record("haldStop", "", "", status ? *status : 0); }

}  // extern "C"
