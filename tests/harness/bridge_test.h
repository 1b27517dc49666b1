// The fixture every JVM test runs in: its own local frame, a fresh
// ParameterList and Msg built from the test's table of parameters, an
// activation, and the recorded reports of the service.
#ifndef MORV_TEST_BRIDGE_TEST_H
#define MORV_TEST_BRIDGE_TEST_H

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "inject.h"
#include "jvm.h"
#include "morv.h"
#include "recording.h"

namespace recording {
inline void PrintTo(const Report& report, std::ostream* os) {
  *os << "{\"" << report.identifier << "\", \"" << report.text << "\", " << report.status << "}";
}
}  // namespace recording

// One parameter of a test's table.
struct Param {
  std::string keyword;
  std::string name;
  std::optional<std::string> text;  // as typed on a command line; none: unset
  std::string klass = "Parameter";  // or a test class: BareParameter, PartialParameter, ...
  std::vector<std::string> extra;   // further constructor arguments (ThrowingParameter)

  static Param with(std::string keyword, std::string text) {
    return {keyword, keyword, std::move(text), "Parameter", {}};
  }
  static Param unset(std::string keyword) { return {keyword, keyword, std::nullopt, "Parameter", {}}; }
  static Param of_class(std::string keyword, std::string klass) {
    return {keyword, keyword, std::nullopt, std::move(klass), {}};
  }
  static Param throwing(std::string keyword, std::string kind, std::string message = "host failure") {
    return {keyword, keyword, std::nullopt, "ThrowingParameter", {std::move(kind), std::move(message)}};
  }
};

using recording::Report;

// What every routine of a parameter makes of the host's three exceptions,
// for a list whose namecodes 2, 3 and 4 are the parameters NUL (null value),
// ABO (abort value) and THR (a method that throws with the message "it broke").
struct HostExceptionCase {
  int32_t namecode;
  int32_t status;
  std::vector<Report> reports;
};
inline std::vector<HostExceptionCase> host_exception_cases() {
  return {
      {2, STATUS_NULL_VALUE, {{"MRV1_CHECKEXC_1", "Null value (!) for parameter NUL", STATUS_NULL_VALUE}}},
      {3, STATUS_ABORT_VALUE, {{"MRV1_CHECKEXC_2", "Abort value (!!) for parameter ABO", STATUS_ABORT_VALUE}}},
      {4, STATUS_BRIDGE_ERROR,
       {{"MRV1_CHECKEXC_3a", "it broke", STATUS_BRIDGE_ERROR},
        {"MRV1_CHECKEXC_3", "Error obtaining parameter THR", STATUS_BRIDGE_ERROR}}},
  };
}

// The message of the NoSuchMethodError that the JVM raises for a method
// that a host class lacks, as "Lpkg/Class;.name(signature)".
inline std::string no_such_method(const std::string& simple_class, const std::string& name_and_signature) {
  return "L" MORV_HOST_PACKAGE_PREFIX + simple_class + ";." + name_and_signature;
}

class BridgeTest : public ::testing::Test {
 protected:
  static constexpr jint kFrameCapacity = 32;

  void SetUp() override;
  void TearDown() override;

  // Builds the list (entry 0 reserved, so the first parameter is namecode 1)
  // and activates with status 0; the activation's own events are cleared.
  void activate(std::initializer_list<Param> params);
  void activate(const std::vector<Param>& params);
  // Activates over host objects the test made itself.
  void activate_with(jobject list, jobject messages);

  JNIEnv* env() const { return jvm::env(); }

  // Host-side views, made without the library.
  jobject new_list(const std::vector<Param>& params, jobject list = nullptr);
  jobject host_parameter(int32_t namecode);  // a local reference
  std::vector<std::string> parameter_calls(int32_t namecode);
  void clear_parameter_calls(int32_t namecode);
  std::vector<std::string> list_calls();
  std::vector<std::string> message_lines();
  // The parameter's stored value (Parameter.getValue()) or its dynamic default.
  jobject stored_value(int32_t namecode);
  jobject stored_dynamic(int32_t namecode);
  // Sets the host parameter's value directly, through its own put method.
  void host_put(int32_t namecode, const char* method, const char* signature, ...);

  std::vector<Report> reports() const { return recording::reports(); }

  jobject list_ = nullptr;
  jobject messages_ = nullptr;
  bool active_ = false;
};

// Formats a CHARACTER variable as Fortran would see it.
inline std::string fortran(const char* buffer, std::size_t length) { return std::string(buffer, length); }

#endif
