// morv_write_.
#include "bench.h"
#include "bench_host.h"


namespace bench {
namespace {

// Times writing one line of message output in three ways: through the library's morv_write_,
// through the same JNI steps made directly in bare_write, and through the Java call alone as the
// floor. register_message_benchmarks hands the three to register_family under the name "write".
// The first two send the same padded buffer and return whether the write succeeded. out_id looks
// up the Java method both when the family is registered and when the floor run starts, so host
// must hold a working environment before registration.
char line[] = "A line of message output of some 40 characters      ";
// Leaves out the terminating null: 46 characters and 6 blanks give 52.
constexpr int kLineLength = sizeof line - 1;

jmethodID out_id() {
  jclass msg_class = host.env->FindClass(host_class_name("Msg").c_str());
  jmethodID id = host.env->GetMethodID(msg_class, "out", "(Ljava/lang/String;)V");
  // A method ID is no reference to the class, so it outlives this local one.
  host.env->DeleteLocalRef(msg_class);
  return id;
}

// As morv_write_ once Msg.out is known: brelCreim, NewStringUTF, out, the
// exception check, the string deleted, the copy released.
bool bare_write(jmethodID out, const char* text, int length) {
  JNIEnv* env = host.env;
  char* copy = brelCreim(text, length);
  if (!copy) return false;
  jstring host_line = env->NewStringUTF(copy);
  if (!host_line) return false;
  env->CallVoidMethod(host.messages, out, host_line);
  const bool good = !env->ExceptionCheck();
  env->DeleteLocalRef(host_line);
  brelFree(copy);
  return good;
}

}  // namespace

void register_message_benchmarks() {
  register_family(
      "write",
      [] {
        int32_t status = 0;
        morv_write_(line, &status, kLineLength);
        return status == 0;
      },
      [out = out_id()] { return bare_write(out, line, kLineLength); },
      [](benchmark::State& state) {
        const jmethodID out = out_id();
        // Made once, outside the timed loop.
        jstring text = host.env->NewStringUTF("A line of message output of some 40 characters");
        for (auto _ : state) {
          host.env->CallVoidMethod(host.messages, out, text);
          if (host.env->ExceptionCheck()) return fail_run(state, "floor");
        }
        host.env->DeleteLocalRef(text);
      });
}

}  // namespace bench
