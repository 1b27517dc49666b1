package org.morv.batch;

import java.io.BufferedReader;
import java.io.FileInputStream;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;

/**
 * The batch's side of the launcher's supervisor (morv-supervise): the
 * supervisor holds the SIGTERM, SIGINT and SIGHUP it receives until the
 * batch writes {@code signals} to the report pipe, then writes each as a
 * line to the signal pipe, which a thread made at the batch's start reads.
 * So a signal needs no new thread (the VM makes one for its shutdown hooks,
 * and cannot when memory is short), and one sent before the batch could act
 * on it is not lost. {@code MORV_SUPERVISOR} ("PID REPORT_FD SIGNAL_FD")
 * is this process's only when the supervisor is its parent.
 */
final class SignalPipe {
  private SignalPipe() {}

  /**
   * Reads the signal pipe on a thread of its own, running end at the first
   * signal, and tells the supervisor that signals may come; nothing without
   * a supervisor, or when the thread cannot be made (the shutdown hook is
   * still there).
   */
  static void listen(Runnable end) {
    String[] fields = supervisor();
    if (fields == null) return;
    Thread reader = new Thread(() -> read(fields[2], end), "morv-batch-signals");
    reader.setDaemon(true);
    try {
      reader.start();
    } catch (RuntimeException | Error e) {
      // Signals stay with the supervisor, which passes none on: it ends as the VM does.
      return;
    }
    try (FileOutputStream report = new FileOutputStream("/proc/self/fd/" + fields[1], true)) {
      report.write("signals\n".getBytes(StandardCharsets.US_ASCII));
    } catch (IOException e) {
      // No supervisor to hear it: the shutdown hook takes the signals.
    }
  }

  // The supervisor's fields, when it is this process's parent.
  private static String[] supervisor() {
    String value = System.getenv("MORV_SUPERVISOR");
    if (value == null || !value.matches("[0-9]{1,10} [0-9]{1,9} [0-9]{1,9}")) return null;
    String[] fields = value.split(" ");
    long parent = ProcessHandle.current().parent().map(ProcessHandle::pid).orElse(-1L);
    return Long.parseLong(fields[0]) == parent ? fields : null;
  }

  private static void read(String descriptor, Runnable end) {
    try (BufferedReader in = new BufferedReader(new InputStreamReader(
        new FileInputStream("/proc/self/fd/" + descriptor), StandardCharsets.US_ASCII))) {
      for (String line = in.readLine(); line != null; line = in.readLine()) {
        if (line.matches("[0-9]{1,3}")) {
          end.run();
          return;
        }
      }
    } catch (IOException e) {
      // The supervisor has gone: the VM's own hook is left.
    }
  }
}
