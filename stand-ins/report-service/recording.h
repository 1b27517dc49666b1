// Test side of the recording error-report service: every call the library
// makes to the service is kept, in order, until cleared.
#ifndef MORV_RECORDING_SERVICE_H
#define MORV_RECORDING_SERVICE_H

#include <cstdint>
#include <string>
#include <vector>

namespace recording {

struct Event {
  // "rep", "setc", "seti", "facer", "mark", "rlse", "tune", "haldStart", "haldStop"
  std::string kind;
  std::string identifier;  // rep: identifier; setc/seti/facer/tune: token or tuning name
  std::string text;        // rep: text with tokens expanded; setc: the text; facer: the status name
  std::int32_t value = 0;  // rep/haldStop: status at the call; seti/facer/tune: the value passed
};

struct Report {
  std::string identifier;
  std::string text;        // tokens expanded
  std::int32_t status = 0; // status value at the call
  bool operator==(const Report& other) const {
    return identifier == other.identifier && text == other.text && status == other.status;
  }
};

const std::vector<Event>& events();
std::vector<Report> reports();       // the "rep" events only
void clear();                        // forget events and token values
std::string status_name(std::int32_t status);  // the text vaskFacer gives

}  // namespace recording

#endif
