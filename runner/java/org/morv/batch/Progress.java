package org.morv.batch;

import java.util.concurrent.atomic.AtomicInteger;

/** The progress line on a terminal: rows done of all, rate, time left. */
final class Progress {
  private final Thread thread;
  private final MessageSink sink;

  private Progress(Thread thread, MessageSink sink) {
    this.thread = thread;
    this.sink = sink;
  }

  static Progress start(MessageSink sink, int total, AtomicInteger done) {
    if (!sink.terminal()) return new Progress(null, sink);
    long started = System.nanoTime();
    Thread thread = new Thread(() -> {
      while (!Thread.currentThread().isInterrupted()) {
        int count = done.get();
        double seconds = (System.nanoTime() - started) / 1e9;
        double rate = seconds > 0 ? count / seconds : 0;
        String left = rate > 0 ? duration((total - count) / rate) : "?";
        sink.progress(String.format("%d of %d rows, %.1f rows/s, %s left", count, total, rate, left));
        try {
          Thread.sleep(250);
        } catch (InterruptedException e) {
          return;
        }
      }
    }, "progress");
    thread.setDaemon(true);
    try {
      thread.start();
    } catch (RuntimeException | Error e) {
      // No thread to spare: the batch goes on without its progress line.
      return new Progress(null, sink);
    }
    return new Progress(thread, sink);
  }

  void stop() {
    if (thread == null) return;
    thread.interrupt();
    Batch.joinQuietly(thread);
  }

  private static String duration(double seconds) {
    long s = Math.round(seconds);
    return s >= 3600 ? String.format("%d:%02d:%02d", s / 3600, s / 60 % 60, s % 60)
        : String.format("%d:%02d", s / 60, s % 60);
  }
}
