package org.morv.files;

import java.io.FileDescriptor;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.OutputStream;

/**
 * Standard output and standard error as bytes: text is written in UTF-8
 * whatever the locale, each call in one write (so it keeps its place among
 * the task's own output), and the first failure is kept for the end of
 * the run instead of being lost inside a PrintStream. Messages for a person
 * ({@link #error}, {@link #warning}, {@link #note}) go to standard error as
 * "morv-run: " and the message.
 */
public final class Console {
  /** The command's name, which every message to standard error starts with. */
  public static final String PROGRAM = "morv-run";
  /** Standard output: results only. */
  public static final Console OUT = new Console(new FileOutputStream(FileDescriptor.out));
  /** Standard error: what a person reads. */
  public static final Console ERR = new Console(new FileOutputStream(FileDescriptor.err));

  private final FileOutputStream stream;
  private IOException failure;

  private Console(FileOutputStream stream) {
    this.stream = stream;
  }

  /**
   * Writes text in one write.
   *
   * @param text the text, in UTF-8
   */
  public synchronized void print(String text) {
    byte[] bytes = Utf8.bytes(text);
    write(bytes, 0, bytes.length);
  }

  private synchronized void write(byte[] bytes, int off, int len) {
    if (failure != null) return;
    try {
      stream.write(bytes, off, len);
    } catch (IOException e) {
      failure = e;
    }
  }

  /**
   * The stream for bytes written as they are; its failures are kept as print's are.
   *
   * @return the stream
   */
  public OutputStream stream() {
    return new OutputStream() {
      @Override
      public void write(int b) {
        Console.this.write(new byte[] {(byte) b}, 0, 1);
      }

      @Override
      public void write(byte[] bytes, int off, int len) {
        Console.this.write(bytes, off, len);
      }
    };
  }

  /**
   * Writes text and a line end in one write.
   *
   * @param text the line, without its end
   */
  public void line(String text) {
    print(text + "\n");
  }

  /**
   * The first write that failed.
   *
   * @return its exception, or null when every write went through
   */
  public synchronized IOException failure() {
    return failure;
  }

  /**
   * Forgets the failures of standard output and error: for a process that
   * serves one run after another, each over its caller's descriptors, where
   * one caller's closed pipe is not the next one's.
   */
  public static void forgetFailures() {
    for (Console console : new Console[] {OUT, ERR}) {
      synchronized (console) {
        console.failure = null;
      }
    }
  }

  /**
   * A closed pipe: the reader has gone, and wants nothing more.
   *
   * @return whether a write failed on a closed pipe
   */
  public synchronized boolean readerGone() {
    return failure != null && "Broken pipe".equals(failure.getMessage());
  }

  /**
   * Tells a person on standard error: "morv-run: " and the message, its
   * control characters (but line ends) shown as \\uXXXX.
   *
   * @param message what happened and what to do
   */
  public static void error(String message) {
    ERR.line(PROGRAM + ": " + visible(message));
  }

  /**
   * Tells a person of something that may be wrong, the run going on.
   *
   * @param message what may be wrong
   */
  public static void warning(String message) {
    error("warning: " + message);
  }

  /**
   * Tells a person of something worth knowing.
   *
   * @param message what is worth knowing
   */
  public static void note(String message) {
    error("note: " + message);
  }

  // A message's control characters but its line ends as backslash, u and
  // four hexadecimal digits, so that no name or text it quotes can drive
  // a terminal.
  private static String visible(String message) {
    StringBuilder out = null;
    for (int i = 0; i < message.length(); i++) {
      char c = message.charAt(i);
      if (c != '\n' && Character.isISOControl(c)) {
        if (out == null) out = new StringBuilder(message.substring(0, i));
        out.append(String.format("\\u%04X", (int) c));
      } else if (out != null) {
        out.append(c);
      }
    }
    return out == null ? message : out.toString();
  }
}
