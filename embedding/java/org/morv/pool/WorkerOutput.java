package org.morv.pool;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.ExecutionException;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.TimeoutException;
import java.util.function.Consumer;

/**
 * A worker's standard output and error, one stream, split into lines: a
 * run's lines are those between its two marks, and every other line is the
 * worker's own (its start's, the Java VM's warnings). A run's message
 * starts with the run's begin mark again, which only the worker knows, and
 * has the mark once more for each line feed within it: each of its lines
 * is one of the run's, and the message stays whole. A line cut by a mark
 * or by the end of the stream is ended there, and one longer than {@link
 * #LONGEST_LINE} bytes is cut into lines that long (at a character's start),
 * so that a task writing without a line end costs its host no more.
 *
 * <p>Whoever holds this object's lock reads the stream: the start's reader
 * up to the worker's ready mark, then each run's reader in turn, and the
 * worker's end for what is left. It calls out only to a run's sink and to
 * the worker's own sink while it holds it.
 */
final class WorkerOutput {
  /** The longest line kept whole, in bytes: 1 MiB. */
  static final int LONGEST_LINE = 1 << 20;

  private final InputStream in;
  private final byte[] buffer = new byte[1 << 16];
  private int start;
  private int end;
  private final ByteArrayOutputStream line = new ByteArrayOutputStream();
  // Whether the line being read is a message's: one that began with its
  // run's begin mark, which the worker writes before each; and what joins
  // its next piece to the one before (null for its first piece).
  private boolean message;
  private String joined;
  private final Consumer<String> own;
  private final CompletableFuture<Void> startRead = new CompletableFuture<>();

  WorkerOutput(InputStream in, Consumer<String> own) {
    this.in = in;
    this.own = own;
  }

  /** The start's output, up to the ready mark written just before the worker's hello. */
  synchronized void readStart(byte[] ready) {
    try {
      readTo(ready, null);
    } catch (IOException e) {
      // The worker is gone.
    }
    startRead.complete(null);
  }

  /** Waits a while for the start's output to be read: what follows is the runs'. */
  void awaitStart() {
    try {
      startRead.get(30, TimeUnit.SECONDS);
    } catch (InterruptedException e) {
      Thread.currentThread().interrupt();
    } catch (ExecutionException | TimeoutException e) {
      // Its output comes as it comes.
    }
  }

  /** The worker's own lines up to the run's begin mark; false at the end of the stream. */
  synchronized boolean readToBegin(Run run) {
    try {
      if (!readTo(run.beginMark, null)) return false;
      run.begun = true;
      return true;
    } catch (IOException e) {
      return false;
    }
  }

  /** The run's lines up to its end mark; false at the end of the stream. */
  synchronized boolean readToEnd(Run run) {
    try {
      return readTo(run.endMark, run);
    } catch (IOException e) {
      return false;
    }
  }

  /** The worker's own lines to the end of the stream, once it has ended. */
  synchronized void readRest() {
    try {
      readTo(null, null);
    } catch (IOException e) {
      // Read what there was.
    }
  }

  // The lines up to the mark (to the end for none) go to the run, or the
  // worker's own for none; true when the mark was found.
  private boolean readTo(byte[] mark, Run run) throws IOException {
    try {
      while (true) {
        int b = next();
        if (b < 0) return false;
        if (b == PoolLink.MARK && mark != null && markFollows(mark)) return true;
        if (b == PoolLink.MARK && run != null && markFollows(run.beginMark)) {
          if (message) {
            // A line feed within the message: a line of the run's output,
            // and the message goes on.
            emit(run);
            joined = "\n";
          } else {
            // A message begins: what the task wrote before it without a
            // line end is a line of its own.
            if (line.size() > 0) emit(run);
            message = true;
            joined = null;
          }
          continue;
        }
        if (b == '\n') {
          emit(run);
          message = false;
        } else {
          // A UTF-8 continuation byte stays with its character.
          if (line.size() >= LONGEST_LINE && (b & 0xc0) != 0x80) {
            emit(run);
            joined = "";
          }
          line.write(b);
        }
      }
    } finally {
      if (line.size() > 0) emit(run);
      message = false;
    }
  }

  private void emit(Run run) {
    String text = line.toString(StandardCharsets.UTF_8);
    line.reset();
    if (run == null) {
      own.accept(text);
    } else if (!message) {
      run.line(text);
    } else {
      run.messageLine(text, joined);
    }
  }

  private int next() throws IOException {
    if (start == end && !fill(1)) return -1;
    return buffer[start++] & 0xff;
  }

  // After a MARK byte: whether the nonce and the closing MARK follow; if
  // so, they are taken, else nothing is. Reads more only while the bytes
  // so far could still be the mark, so that a lone MARK in a task's
  // output holds back nothing.
  private boolean markFollows(byte[] nonce) throws IOException {
    int need = nonce.length + 1;
    int checked = 0;
    while (true) {
      for (; checked < need && start + checked < end; checked++) {
        byte expected = checked < nonce.length ? nonce[checked] : PoolLink.MARK;
        if (buffer[start + checked] != expected) return false;
      }
      if (checked == need) {
        start += need;
        return true;
      }
      if (!fill(end - start + 1)) return false;
    }
  }

  // At least n bytes buffered, or false at the end of the stream.
  private boolean fill(int n) throws IOException {
    if (start > 0) {
      System.arraycopy(buffer, start, buffer, 0, end - start);
      end -= start;
      start = 0;
    }
    while (end < n) {
      int read = in.read(buffer, end, buffer.length - end);
      if (read < 0) return false;
      end += read;
    }
    return true;
  }
}
