/*
 * Expands tokens in one left-to-right pass over the text and names status values. Inserted values
 * are not scanned again, so a caret inside one stays as written.
 */
#include "tokens.h"

#include <cctype>

namespace report_tokens {
namespace {

bool is_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

}  // namespace

std::string Table::expand(const std::string& text) const {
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
    // Tries the longest name first: with only AB set, "^ABC" fails on ABC, matches AB and yields
    // its value followed by C.
    for (std::size_t stop = end; stop > i + 1; --stop) {
      auto found = values_.find(text.substr(i + 1, stop - i - 1));
      if (found != values_.end()) {
        out += found->second;
        i = stop;
        replaced = true;
        break;
      }
    }
    // Copies just the caret; the name after it follows as ordinary text.
    if (!replaced) out += text[i++];
  }
  return out;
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

}  // namespace report_tokens
