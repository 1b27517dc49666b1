package org.morv.batch;

import java.io.BufferedInputStream;
import java.io.ByteArrayOutputStream;
import java.io.FileDescriptor;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.util.function.IntPredicate;
import org.morv.files.Console;
import org.morv.files.ResultsFile;

/**
 * Where a batch's lines go, each after its row's number (standard error or
 * --messages), and the progress line: on a terminal it stays below the
 * lines, each line written above it and the line drawn again after; off a
 * terminal it is a line of its own now and then. The first failure is
 * kept. Its monitor guards the stream and the progress line, so that a
 * row's line and the progress line never cut into each other.
 */
final class MessageSink {
  private static final String ERASE = "\r\u001b[K";
  private static final byte[] ROW = "row ".getBytes(StandardCharsets.US_ASCII);

  private final OutputStream out;
  private final boolean ownsStream;
  private final boolean terminal;
  // Whether the lines go where the progress line is drawn: standard error.
  private final boolean besideProgress;
  // The progress line drawn on the terminal, or null; drawn again after each line.
  private String shown;
  private boolean progressEnded;
  private IOException failure;

  private MessageSink(OutputStream out, boolean ownsStream, boolean besideProgress) {
    this.out = out;
    this.ownsStream = ownsStream;
    this.besideProgress = besideProgress;
    // The launcher tells whether standard error is a terminal: Java cannot.
    this.terminal = "1".equals(System.getProperty("morv.stderr.tty"));
  }

  static MessageSink toStandardError() {
    return new MessageSink(new FileOutputStream(FileDescriptor.err), false, true);
  }

  static MessageSink to(OutputStream file) {
    return new MessageSink(file, true, false);
  }

  /**
   * The --messages file of a resumed batch. A regular file is first
   * replaced whole by its lines less those of the rows that run again
   * (lines a run that did not finish wrote; the row writes them anew), so
   * that each row's lines are there once; then {@code mark} is added,
   * which says that the batch resumed, and the rows' lines after it.
   *
   * @param file the --messages file
   * @param runsAgain whether a row runs again; null where none does (the file is kept)
   * @param mark the line that marks the resume, without "morv-run: "
   * @return the sink, appending to the file
   * @throws IOException when the file cannot be read, replaced or opened
   */
  static MessageSink resumed(ResultsFile file, IntPredicate runsAgain, String mark)
      throws IOException {
    if (runsAgain != null && file.isRegularFile() && Files.isRegularFile(file.target())) {
      try (ResultsFile.Writer writer = file.open();
          InputStream in = new BufferedInputStream(Files.newInputStream(file.target()), 1 << 16)) {
        OutputStream kept = writer.stream();
        ByteArrayOutputStream line = new ByteArrayOutputStream(256);
        for (int b = in.read(); b >= 0; b = in.read()) {
          line.write(b);
          if (b != '\n') continue;
          if (!runsAgain.test(rowOf(line.toByteArray()))) line.writeTo(kept);
          line.reset();
        }
        // A last line without its line end (a kill cut it short) is no row's whole line.
        if (line.size() > 0 && !runsAgain.test(rowOf(line.toByteArray()))) {
          line.write('\n');
          line.writeTo(kept);
        }
        writer.commit();
      }
    }
    MessageSink sink = to(file.openLog(true));
    sink.bytes((Console.PROGRAM + ": " + mark + "\n").getBytes(StandardCharsets.UTF_8));
    return sink;
  }

  // The row a message line is of ("row N: ..."), or 0 for a line of no row.
  private static int rowOf(byte[] line) {
    int i = 0;
    while (i < ROW.length && i < line.length && line[i] == ROW[i]) i++;
    if (i < ROW.length) return 0;
    long row = 0;
    int digits = 0;
    for (; i < line.length && line[i] >= '0' && line[i] <= '9' && digits < 10; i++, digits++) {
      row = row * 10 + (line[i] - '0');
    }
    boolean numbered = digits > 0 && i + 1 < line.length && line[i] == ':' && line[i + 1] == ' ';
    return numbered && row <= Integer.MAX_VALUE ? (int) row : 0;
  }

  boolean terminal() {
    return terminal;
  }

  void line(int row, String text) {
    bytes(("row " + row + ": " + text + "\n").getBytes(StandardCharsets.UTF_8));
  }

  synchronized void bytes(byte[] line) {
    if (failure != null) return;
    boolean under = shown != null && besideProgress;
    if (under) draw("");
    try {
      out.write(line);
    } catch (IOException e) {
      failure = e;
    }
    if (under) draw(shown);
  }

  /** Draws the progress line on the terminal, below the lines. */
  synchronized void progress(String text) {
    if (progressEnded) return;
    shown = text;
    draw(text);
  }

  /** A progress line off a terminal: a line of its own, between the rows' lines. */
  synchronized void steady(String text) {
    if (!progressEnded) Console.error(text);
  }

  private void draw(String text) {
    System.err.print(ERASE + text);
    System.err.flush();
  }

  /** The progress line ends for good, as last drawn: what follows stays on its own line. */
  synchronized void progressDone() {
    progressEnded = true;
    if (shown != null) {
      System.err.print("\n");
      System.err.flush();
      shown = null;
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
