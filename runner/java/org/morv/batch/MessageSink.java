package org.morv.batch;

import java.io.FileDescriptor;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;

/**
 * Where a batch's lines go, each after its row's number (standard error or
 * --messages), with the progress line on a terminal kept out of their way;
 * the first failure is kept. Its monitor guards the stream and the progress
 * line, so that a row's line and the progress line never cut into each other.
 */
final class MessageSink {
  private final OutputStream out;
  private final boolean ownsStream;
  private final boolean terminal;
  private boolean progressShown;
  private IOException failure;

  private MessageSink(OutputStream out, boolean ownsStream, boolean terminal) {
    this.out = out;
    this.ownsStream = ownsStream;
    this.terminal = terminal;
  }

  // The launcher tells whether standard error is a terminal: Java cannot.
  static MessageSink toStandardError() {
    return new MessageSink(new FileOutputStream(FileDescriptor.err), false,
        "1".equals(System.getProperty("morv.stderr.tty")));
  }

  static MessageSink to(OutputStream file) {
    return new MessageSink(file, true, "1".equals(System.getProperty("morv.stderr.tty")));
  }

  boolean terminal() {
    return terminal;
  }

  void line(int row, String text) {
    bytes(("row " + row + ": " + text + "\n").getBytes(StandardCharsets.UTF_8));
  }

  synchronized void bytes(byte[] line) {
    clearProgress();
    if (failure != null) return;
    try {
      out.write(line);
    } catch (IOException e) {
      failure = e;
    }
  }

  synchronized void progress(String text) {
    System.err.print("\r\u001b[K" + text);
    System.err.flush();
    progressShown = true;
  }

  synchronized void clearProgress() {
    if (progressShown) {
      System.err.print("\r\u001b[K");
      System.err.flush();
      progressShown = false;
    }
  }

  /** The progress line ends for good: what follows stays on its own line. */
  synchronized void progressDone() {
    if (progressShown) {
      System.err.print("\n");
      System.err.flush();
      progressShown = false;
    }
  }

  synchronized IOException failure() {
    return failure;
  }

  synchronized void close() {
    try {
      out.flush();
      if (ownsStream) out.close();
    } catch (IOException e) {
      if (failure == null) failure = e;
    }
  }
}
