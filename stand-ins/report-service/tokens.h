// Report tokens, shared by every report service: the values set with
// vaskSetc, vaskSeti and vaskFacer, and the expansion of "^NAME" in a text.
#ifndef MORV_REPORT_TOKENS_H
#define MORV_REPORT_TOKENS_H

#include <cstdint>
#include <map>
#include <string>

namespace report_tokens {

class Table {
 public:
  void set(const std::string& name, const std::string& value) { values_[name] = value; }
  void clear() { values_.clear(); }
  // "^" followed by the longest run of name characters that names a set
  // token is replaced by its value; anything else stays as written.
  std::string expand(const std::string& text) const;

 private:
  std::map<std::string, std::string> values_;
};

// The text vaskFacer gives: the library's name for a status value, else
// the number.
std::string status_name(std::int32_t status);

// A C string the service was handed, null taken as empty.
inline std::string text_of(const char* text) { return text ? std::string(text) : std::string(); }

}  // namespace report_tokens

#endif
