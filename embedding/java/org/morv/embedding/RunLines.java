package org.morv.embedding;

import java.util.ArrayDeque;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;

/**
 * The lines a run keeps for its {@link Result}: its first lines up to
 * {@link #KEPT_BYTES} and its last lines up to as many again, with the count
 * of those left out between them. A run that writes no more than twice the
 * bound keeps every line; one that writes without end costs its host no
 * more than the bound, however long it runs. A line's cost is its length in
 * UTF-8 and its line end; the last line is kept whatever its length.
 *
 * <p>Written by one thread at a time: the one that reads the run's lines.
 */
public final class RunLines {
  /** The bytes kept of a run's first lines, and again of its last ones: 64 KiB. */
  public static final int KEPT_BYTES = 64 * 1024;

  private final List<String> first = new ArrayList<>();
  private final ArrayDeque<String> last = new ArrayDeque<>();
  private long firstBytes;
  private long lastBytes;
  // Once a line did not fit in the first part, every later one goes last.
  private boolean firstFull;
  private long leftOut;

  /** No lines yet. */
  public RunLines() {}

  /**
   * The run's next line.
   *
   * @param line the line, without its line end
   */
  public void add(String line) {
    long cost = utf8Length(line) + 1;
    if (!firstFull && firstBytes + cost <= KEPT_BYTES) {
      first.add(line);
      firstBytes += cost;
      return;
    }
    firstFull = true;
    last.addLast(line);
    lastBytes += cost;
    while (lastBytes > KEPT_BYTES && last.size() > 1) {
      lastBytes -= utf8Length(last.removeFirst()) + 1;
      leftOut++;
    }
  }

  /**
   * How many lines were left out between the first and the last kept.
   *
   * @return the count, 0 when every line was kept
   */
  public long leftOut() {
    return leftOut;
  }

  /**
   * The lines kept, in order; where some were left out, a line of its own
   * stands in their place, as {@link #gapLine(long)} words it.
   *
   * @return an unmodifiable list of the lines
   */
  public List<String> kept() {
    List<String> lines = new ArrayList<>(first.size() + last.size() + 1);
    lines.addAll(first);
    if (leftOut > 0) lines.add(gapLine(leftOut));
    lines.addAll(last);
    return Collections.unmodifiableList(lines);
  }

  /**
   * The line that stands in the place of lines left out.
   *
   * @param count how many were left out
   * @return the line
   */
  public static String gapLine(long count) {
    return "morv-run: " + count + (count == 1 ? " line" : " lines") + " left out here (a result"
        + " keeps a run's first and last " + KEPT_BYTES / 1024 + " KiB of lines; give the run a"
        + " line sink to see every line)";
  }

  private static long utf8Length(String line) {
    long length = line.length();
    for (int i = 0; i < line.length(); i++) {
      char c = line.charAt(i);
      if (c >= 0x800 && !Character.isSurrogate(c)) {
        length += 2;
      } else if (c >= 0x80) {
        // Two bytes, or a surrogate: half of a four-byte pair.
        length += 1;
      }
    }
    return length;
  }
}
