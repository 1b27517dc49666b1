package org.morv.files;

import java.io.FileDescriptor;
import java.io.FileInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Comparator;
import org.morv.embedding.Names;
import org.morv.embedding.RunRecord;

/**
 * A values file: NAME=VALUE lines, as the runner writes its results, in
 * UTF-8 (TextInput: a byte order mark skipped, LF, CRLF or CR ending a
 * line). Blank lines and lines whose first non-blank is # are skipped; a
 * value whose double quotes are still open at the end of a line goes on at
 * the next, its line ends kept as they are written. A name is given once.
 * Read in one pass, in time linear in the file's size, and bounded: a
 * value, a line, the file, the number of values.
 */
public final class ValuesFile {
  /** How standard input is named, as a file name and in messages. */
  public static final String STANDARD_INPUT = "-";
  /** The most values one run is given, from its values files and its command line together. */
  public static final int MAX_VALUES = 1_000_000;

  /**
   * One NAME=VALUE of a file, with the line it starts on.
   *
   * @param name the name as written, without blanks at its ends
   * @param value the value's text as written
   * @param line the line it starts on, from 1
   */
  public record Entry(String name, String value, int line) {}

  private static final int END = TextInput.END;

  private ValuesFile() {}

  /**
   * Every value a run stored, as the NAME=VALUE lines of a values file, in
   * the order of the run's parameters (the given ones first), so that the
   * text read back as a values file gives the same run.
   *
   * @param record what the run stored
   * @return the lines, each ended by a line feed
   */
  public static String text(RunRecord record) {
    List<RunRecord.Stored> stored = new ArrayList<>(record.stored());
    // No lambda: this is on every single run's path.
    stored.sort(new Comparator<RunRecord.Stored>() {
      @Override
      public int compare(RunRecord.Stored a, RunRecord.Stored b) {
        return Integer.compare(a.place(), b.place());
      }
    });
    StringBuilder text = new StringBuilder();
    for (RunRecord.Stored value : stored) {
      text.append(value.name()).append('=').append(value.text()).append('\n');
    }
    return text.toString();
  }

  /**
   * The entries of a values file: NAME=VALUE lines.
   *
   * @param name the file named, or "-" for standard input
   * @return the entries, in the file's order
   * @throws IOException when it cannot be read
   * @throws UsageException when it is not a values file (not UTF-8, a line
   *     not NAME=VALUE, too large); the message names the file and line
   */
  public static List<Entry> read(String name) throws IOException, UsageException {
    if (name.equals(STANDARD_INPUT)) {
      return read(new FileInputStream(FileDescriptor.in), "standard input");
    }
    Path path = Path.of(name);
    if (Files.isDirectory(path)) {
      throw new UsageException("cannot read " + name + ": it is a folder; give a file"
          + " of NAME=VALUE lines");
    }
    if (Files.exists(path) && !Files.isRegularFile(path) && !isPipe(path)) {
      throw new UsageException("cannot read " + name + ": it is not a file (a device"
          + " or a socket); give a file of NAME=VALUE lines, or - for standard input");
    }
    try (InputStream in = Files.newInputStream(path)) {
      return read(in, name);
    }
  }

  // A FIFO, or a pipe a shell gives as /dev/fd/N: read once, like standard input.
  private static boolean isPipe(Path path) {
    try {
      int mode = (Integer) Files.getAttribute(path, "unix:mode");
      return (mode & 0170000) == 0010000;
    } catch (IOException | UnsupportedOperationException | IllegalArgumentException e) {
      return false;
    }
  }

  static List<Entry> read(InputStream in, String file) throws IOException, UsageException {
    TextInput text = new TextInput(in, file, null, TextInput.VALUES_FILE_MAX, "a values file");
    try {
      return entries(text);
    } catch (TextInput.Malformed e) {
      throw new UsageException(e.getMessage());
    }
  }

  private static List<Entry> entries(TextInput text)
      throws IOException, TextInput.Malformed, UsageException {
    List<Entry> entries = new ArrayList<>();
    java.util.Map<String, Integer> lines = new java.util.HashMap<>();
    StringBuilder name = new StringBuilder();
    StringBuilder value = new StringBuilder();
    while (true) {
      int c = text.read();
      while (c == ' ' || c == '\t') c = text.read();
      if (c == END) return entries;
      long lineStart = text.offset();
      int line = text.line();
      if (isLineEnd(c)) {
        endLine(text, c);
        continue;
      }
      if (c == '#') {
        while (c != END && !isLineEnd(c)) c = read(text, lineStart, line);
        endLine(text, c);
        continue;
      }
      // The name: up to the first =.
      name.setLength(0);
      while (c != '=' && c != END && !isLineEnd(c)) {
        name.appendCodePoint(c);
        c = read(text, lineStart, line);
      }
      if (c != '=') {
        throw text.at(line, MessageText.shown(name.toString()) + " is not NAME=VALUE");
      }
      String given = MessageText.withoutBlanks(name.toString());
      if (!Names.isName(given)) {
        NameValue.name(given, text.file() + " line " + line + ": ", null);
      }
      Integer earlier = lines.putIfAbsent(NameValue.folded(given), line);
      if (earlier != null) {
        throw text.at(line, "parameter " + given + " is given twice (also on line " + earlier + ")");
      }
      if (entries.size() == MAX_VALUES) {
        throw text.at(line, "more than " + MAX_VALUES + " values; a run is given at most "
            + MAX_VALUES);
      }
      // The value: up to a line end outside double quotes.
      value.setLength(0);
      long valueStart = text.offset();
      boolean quoted = false;
      int quoteLine = 0;
      while (true) {
        c = read(text, lineStart, line);
        if (c == END) break;
        if (c == '"') {
          quoted = !quoted;
          if (quoted) quoteLine = text.line();
        } else if (!quoted && isLineEnd(c)) {
          endLine(text, c);
          break;
        }
        value.appendCodePoint(c);
        if (text.offset() - valueStart > TextInput.VALUE_MAX) {
          String limit = TextInput.size(TextInput.VALUE_MAX) + ", the most a value may hold";
          throw quoted
              ? text.at(quoteLine, "the double quote opened in the value of " + given
                  + " is not closed within " + limit)
              : text.at(line, "the value of " + given + " goes on past " + limit);
        }
      }
      if (quoted) {
        throw text.at(quoteLine, "the double quote opened in the value of " + given
            + " is never closed");
      }
      entries.add(new Entry(given, value.toString(), line));
      if (c == END) return entries;
    }
  }

  // A character of the line that starts at lineStart, the line bounded.
  private static int read(TextInput text, long lineStart, int line)
      throws IOException, TextInput.Malformed {
    int c = text.read();
    if (text.offset() - lineStart > TextInput.LINE_MAX) {
      throw text.at(line, "this line goes on past " + TextInput.size(TextInput.LINE_MAX)
          + ", the most a line may hold");
    }
    return c;
  }

  private static boolean isLineEnd(int c) {
    return c == '\n' || c == '\r';
  }

  // After a line end c: the LF of a CR LF is part of it.
  private static void endLine(TextInput text, int c) throws IOException, TextInput.Malformed {
    if (c != '\r') return;
    int after = text.read();
    if (after != '\n') text.unread(after);
  }
}
