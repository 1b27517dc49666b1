/*
 * Runs each test against a live JVM and looks at the host objects through plain JNI calls. SetUp
 * opens a local frame and empties the recordings. An activate call then builds the host list,
 * keeps it and the message object in list_ and messages_, and activates the library over them. The
 * readers of calls, messages and stored values work on those two references, so they need an
 * activation first. Host exceptions met on the way are recorded as test failures. TearDown checks
 * for leftovers, deactivates and drops the frame.
 */
#include "bridge_test.h"

#include <cstdarg>

namespace {

// NewStringUTF reads modified UTF-8 up to the first NUL, so text with an embedded NUL byte would
// arrive cut short. The result is a local reference that the caller deletes.
jstring new_string(JNIEnv* env, const std::string& text) { return env->NewStringUTF(text.c_str()); }

// Calls a method without arguments, looked up in the object's own class so that test subclasses
// work too. A missing method gives null and a test failure; a Java null gives null without one.
// The result is a local reference.
jobject call_object(JNIEnv* env, jobject object, const char* name, const char* signature) {
  jclass klass = env->GetObjectClass(object);
  jmethodID method = env->GetMethodID(klass, name, signature);
  env->DeleteLocalRef(klass);
  if (!method) {
    ADD_FAILURE() << "no method " << name << signature << ": " << jvm::take_exception();
    return nullptr;
  }
  jobject result = env->CallObjectMethod(object, method);
  if (env->ExceptionCheck()) ADD_FAILURE() << name << " raised " << jvm::take_exception();
  return result;
}

}  // namespace

// Both halves of the injection state are emptied: reset() drops plans and counters, while
// forget_held() drops the ledger of buffers, which reset() leaves as it is.
void BridgeTest::SetUp() {
  ASSERT_EQ(env()->PushLocalFrame(kFrameCapacity), 0);
  recording::clear();
  inject::reset();
  inject::forget_held();
}

void BridgeTest::TearDown() {
  // Disarms first, so that a failure still planned by the test cannot strike the JNI calls made
  // below.
  inject::reset();
  if (env()->ExceptionCheck()) ADD_FAILURE() << "left pending: " << jvm::take_exception();
  // Whatever a routine of the test kept of the JVM's, the test fails on.
  EXPECT_EQ(inject::unpaired(), "") << "libmorv kept what it took from the JVM";
  // Runs after the check above, which reads the same ledger, and empties it for the next test.
  inject::forget_held();
  if (active_) {
    int32_t status = 0;
    morv_deact(&status);
    active_ = false;
  }
  // Frees the local references the test left in its frame, list_ and messages_ among them, so
  // neither may be used after this.
  env()->PopLocalFrame(nullptr);
}

// Appends to the given list, or to a new ParameterList when it is null, in table order, since the
// position decides the namecode. Local references are deleted as the loop goes, because the frame
// is only sized for kFrameCapacity of them and a table may be long.
jobject BridgeTest::new_list(const std::vector<Param>& params, jobject list) {
  JNIEnv* e = env();
  if (!list) {
    jclass list_class = jvm::host_class("ParameterList");
    list = e->NewObject(list_class, e->GetMethodID(list_class, "<init>", "()V"));
  }
  jclass list_class = e->GetObjectClass(list);
  jmethodID add = e->GetMethodID(list_class, "add", "(L" MORV_HOST_PACKAGE_PREFIX "Parameter;)I");
  e->DeleteLocalRef(list_class);
  for (const Param& param : params) {
    jclass klass = jvm::host_class(param.klass);
    jobject parameter = nullptr;
    jstring keyword = new_string(e, param.keyword);
    jstring name = new_string(e, param.name);
    // Two extra strings select the four-string constructor: Param::throwing("THR", kind, "it
    // broke") passes THR as keyword and name, then the kind and the message. With any other number
    // of extras the two-string constructor is used and they are ignored.
    if (param.extra.size() == 2) {
      jstring kind = new_string(e, param.extra[0]);
      jstring message = new_string(e, param.extra[1]);
      jmethodID ctor = e->GetMethodID(
          klass, "<init>", "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V");
      parameter = e->NewObject(klass, ctor, keyword, name, kind, message);
      e->DeleteLocalRef(kind);
      e->DeleteLocalRef(message);
    } else {
      jmethodID ctor = e->GetMethodID(klass, "<init>", "(Ljava/lang/String;Ljava/lang/String;)V");
      parameter = e->NewObject(klass, ctor, keyword, name);
    }
    e->DeleteLocalRef(keyword);
    e->DeleteLocalRef(name);
    if (!parameter) {
      ADD_FAILURE() << "cannot make " << param.klass << ": " << jvm::take_exception();
      continue;
    }
    // An empty string still counts as set and reaches setText; only a parameter without text skips
    // the call.
    if (param.text) {
      jstring text = new_string(e, *param.text);
      jclass parameter_class = e->GetObjectClass(parameter);
      jmethodID set_text = e->GetMethodID(parameter_class, "setText", "(Ljava/lang/String;)V");
      if (set_text) {
        e->CallVoidMethod(parameter, set_text, text);
        if (e->ExceptionCheck()) ADD_FAILURE() << "setText raised " << jvm::take_exception();
      } else {
        ADD_FAILURE() << param.klass << " has no setText: " << jvm::take_exception();
      }
      e->DeleteLocalRef(parameter_class);
      e->DeleteLocalRef(text);
    }
    // Objects that are not Parameters (BareParameter, PartialParameter) go in
    // through addObject, which the list offers for exactly that.
    if (e->IsInstanceOf(parameter, jvm::host_class("Parameter"))) {
      e->CallIntMethod(list, add, parameter);
    } else {
      jclass lc = e->GetObjectClass(list);
      jmethodID add_any = e->GetMethodID(lc, "addObject", "(Ljava/lang/Object;)I");
      e->DeleteLocalRef(lc);
      if (add_any) e->CallIntMethod(list, add_any, parameter);
      else ADD_FAILURE() << "ParameterList has no addObject: " << jvm::take_exception();
    }
    if (e->ExceptionCheck()) ADD_FAILURE() << "adding failed: " << jvm::take_exception();
    e->DeleteLocalRef(parameter);
  }
  return list;
}

void BridgeTest::activate(std::initializer_list<Param> params) {
  activate(std::vector<Param>(params));
}

// Makes a fresh message object and leaves the activation itself to activate_with, as the overload
// for braced lists does by way of this one.
void BridgeTest::activate(const std::vector<Param>& params) {
  jclass msg_class = jvm::host_class("Msg");
  jobject messages = env()->NewObject(msg_class, env()->GetMethodID(msg_class, "<init>", "()V"));
  activate_with(new_list(params), messages);
}

void BridgeTest::activate_with(jobject list, jobject messages) {
  list_ = list;
  messages_ = messages;
  int32_t status = 0;
  morv_activ(env(), nullptr, list_, messages_, &status);
  // Set whatever the status is, so that TearDown deactivates after a failed activation as well.
  active_ = true;
  EXPECT_EQ(status, 0) << "activation failed";
  jclass list_class = env()->GetObjectClass(list_);
  jmethodID clear_calls = env()->GetMethodID(list_class, "clearCalls", "()V");
  env()->DeleteLocalRef(list_class);
  env()->CallVoidMethod(list_, clear_calls);  // the activation's size() is not the test's
  if (env()->ExceptionCheck()) ADD_FAILURE() << "clearCalls raised " << jvm::take_exception();
  // Comes last because the JNI calls above, the harness's own included, are counted too: a test
  // that arms the first GetMethodID after this means its own first. The buffer ledger is kept, so
  // what the activation took and did not release still fails the test in TearDown.
  recording::clear();
  inject::reset();
}

jobject BridgeTest::host_parameter(int32_t namecode) {
  jclass klass = env()->GetObjectClass(list_);
  jmethodID get_method = env()->GetMethodID(klass, "get", "(I)Ljava/lang/Object;");
  env()->DeleteLocalRef(klass);
  jobject parameter = env()->CallObjectMethod(list_, get_method, static_cast<jint>(namecode));
  if (env()->ExceptionCheck()) ADD_FAILURE() << "get raised " << jvm::take_exception();
  return parameter;
}

// The texts are copied into C++ strings before the array reference is deleted, so the result does
// not depend on the JVM objects.
std::vector<std::string> BridgeTest::parameter_calls(int32_t namecode) {
  jobject parameter = host_parameter(namecode);
  jobjectArray calls = static_cast<jobjectArray>(call_object(env(), parameter, "getCalls", "()[Ljava/lang/String;"));
  std::vector<std::string> result = jvm::texts(calls);
  env()->DeleteLocalRef(calls);
  env()->DeleteLocalRef(parameter);
  return result;
}

void BridgeTest::clear_parameter_calls(int32_t namecode) {
  jobject parameter = host_parameter(namecode);
  jclass klass = env()->GetObjectClass(parameter);
  env()->CallVoidMethod(parameter, env()->GetMethodID(klass, "clearCalls", "()V"));
  if (env()->ExceptionCheck()) ADD_FAILURE() << "clearCalls raised " << jvm::take_exception();
  env()->DeleteLocalRef(klass);
  env()->DeleteLocalRef(parameter);
}

std::vector<std::string> BridgeTest::list_calls() {
  jobjectArray calls = static_cast<jobjectArray>(call_object(env(), list_, "getCalls", "()[Ljava/lang/String;"));
  std::vector<std::string> result = jvm::texts(calls);
  env()->DeleteLocalRef(calls);
  return result;
}

std::vector<std::string> BridgeTest::message_lines() {
  jobjectArray lines = static_cast<jobjectArray>(call_object(env(), messages_, "getLines", "()[Ljava/lang/String;"));
  std::vector<std::string> result = jvm::texts(lines);
  env()->DeleteLocalRef(lines);
  return result;
}

// The value has a local reference of its own and stays valid once the parameter's is deleted. Null
// means a Java null, or a failed call that has already been reported.
jobject BridgeTest::stored_value(int32_t namecode) {
  jobject parameter = host_parameter(namecode);
  jobject value = call_object(env(), parameter, "getValue", "()Ljava/lang/Object;");
  env()->DeleteLocalRef(parameter);
  return value;
}

jobject BridgeTest::stored_dynamic(int32_t namecode) {
  jobject parameter = host_parameter(namecode);
  jobject value = call_object(env(), parameter, "getDynamic", "()Ljava/lang/Object;");
  env()->DeleteLocalRef(parameter);
  return value;
}

// The variable arguments are read by the JVM as the signature says, so their C++ types must match
// it: "(D)V" takes exactly one jdouble. Nothing here checks that.
void BridgeTest::host_put(int32_t namecode, const char* method, const char* signature, ...) {
  jobject parameter = host_parameter(namecode);
  jclass klass = env()->GetObjectClass(parameter);
  jmethodID id = env()->GetMethodID(klass, method, signature);
  env()->DeleteLocalRef(klass);
  if (!id) {
    ADD_FAILURE() << "no method " << method << ": " << jvm::take_exception();
  } else {
    va_list args;
    va_start(args, signature);
    env()->CallVoidMethodV(parameter, id, args);
    va_end(args);
    if (env()->ExceptionCheck()) ADD_FAILURE() << method << " raised " << jvm::take_exception();
  }
  env()->DeleteLocalRef(parameter);
}
