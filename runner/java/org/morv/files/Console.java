package org.morv.files;

import java.io.FileDescriptor;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.OutputStream;

/**
 * Standard output and standard error as bytes: text is written in UTF-8
 * whatever the locale, each call in one write (so it keeps its place among
 * the task's own output), and the first failure is kept for the end of
 * the run instead of being lost inside a PrintStream.
 */
public final class Console {
  public static final Console OUT = new Console(new FileOutputStream(FileDescriptor.out));
  public static final Console ERR = new Console(new FileOutputStream(FileDescriptor.err));

  private final FileOutputStream stream;
  private IOException failure;

  private Console(FileOutputStream stream) {
    this.stream = stream;
  }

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

  /** The stream for bytes written as they are; its failures are kept as print's are. */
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

  public void line(String text) {
    print(text + "\n");
  }

  public synchronized IOException failure() {
    return failure;
  }

  /** A closed pipe: the reader has gone, and wants nothing more. */
  public synchronized boolean readerGone() {
    return failure != null && "Broken pipe".equals(failure.getMessage());
  }
}
