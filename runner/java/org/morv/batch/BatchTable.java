package org.morv.batch;

import java.io.FileDescriptor;
import java.io.FileInputStream;
import java.io.FilterInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.MessageDigest;
import java.security.NoSuchAlgorithmException;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.HashSet;
import java.util.Iterator;
import java.util.List;
import java.util.Locale;
import java.util.NoSuchElementException;
import java.util.Set;
import org.morv.embedding.ProcessLimits;
import org.morv.embedding.Names;
import org.morv.files.CsvReader;
import org.morv.files.MessageText;
import org.morv.files.Reason;
import org.morv.files.TextInput;
import org.morv.files.UsageException;
import org.morv.pool.TemporaryFolders;

/**
 * The table of a batch (RFC 4180 CSV in UTF-8): a header row of parameter
 * names, then one row per run, each cell a value in the runner's own syntax
 * and an empty cell not given. A line with nothing on it is no row, and a
 * byte order mark at the start is skipped; "-" is standard input. The table is checked whole when
 * it is read, and its rows are read again as the batch takes them, so that
 * its size does not matter.
 */
public final class BatchTable {
  /**
   * One run of the table.
   *
   * @param number its number, 1 for the first row under the header
   * @param cells its cells, in the header's order; an empty one is a value not given
   * @param line the line of the file it starts on
   */
  public record Row(int number, List<String> cells, int line) {}

  /** The table's file no longer holds the table that was checked. */
  public static final class Changed extends RuntimeException {
    private static final long serialVersionUID = 1L;

    Changed(String message) {
      super(message);
    }
  }

  final Path file;
  private final String name;
  private final List<String> names;
  private final int rowCount;
  private final byte[] contentHash;
  private final long size;
  // A private copy of standard input, removed at the end.
  private final boolean copy;

  private BatchTable(Path file, String name, List<String> names, int rowCount, byte[] contentHash,
      long size, boolean copy) {
    this.file = file;
    this.name = name;
    this.names = Collections.unmodifiableList(names);
    this.rowCount = rowCount;
    this.contentHash = contentHash;
    this.size = size;
    this.copy = copy;
  }

  /**
   * The column names.
   *
   * @return the names, as the header gives them
   */
  public List<String> names() {
    return names;
  }

  /**
   * How many rows the table has.
   *
   * @return the count (lines with nothing on them are none)
   */
  public int rowCount() {
    return rowCount;
  }

  /**
   * SHA-256 of the file's bytes, as they were checked.
   *
   * @return a copy of the hash
   */
  public byte[] contentHash() {
    return contentHash.clone();
  }

  /**
   * Checks the table named, in one pass that keeps no row: CSV, UTF-8, a
   * header of parameter names, no row with more cells than the header. "-"
   * is standard input, copied to a private file as it is checked, since a
   * batch reads its table again; the copy goes at discard() or at the exit.
   *
   * @param name the table's file as given, or "-"
   * @return the table, checked
   * @throws UsageException when the file cannot be read, or is not a table
   *     of this form; the message names the file and line
   * @throws TemporaryFolders.Unusable when standard input's copy cannot be made in TMPDIR
   */
  public static BatchTable read(String name) throws UsageException, TemporaryFolders.Unusable {
    if (name.equals("-")) return fromStandardInput();
    Path file = Path.of(name);
    if (Files.isDirectory(file)) {
      throw new UsageException("cannot read the table " + name + ": it is a folder");
    }
    if (Files.exists(file) && !Files.isRegularFile(file)) {
      // A pipe could be read only once, and a batch reads its table again.
      throw new UsageException("cannot read the table " + name
          + ": it is not a regular file (a batch reads its table more than once); save it to a"
          + " file, or give it on standard input as --batch -");
    }
    try (InputStream in = Files.newInputStream(file)) {
      return check(in, file, name, false);
    } catch (IOException e) {
      throw new UsageException("cannot read the table " + name + ": " + Reason.of(e));
    }
  }

  private static BatchTable fromStandardInput() throws UsageException, TemporaryFolders.Unusable {
    String name = "standard input";
    Path copy;
    try {
      copy = TemporaryFolders.makePrivateFile("morv-table-", "table.csv");
    } catch (TemporaryFolders.Unusable e) {
      // The place, not the table, is at fault: told as the batch's other temporary files are.
      throw e;
    } catch (IOException e) {
      throw new UsageException("cannot keep the table of standard input: "
          + Reason.of(e));
    }
    try (OutputStream out = Files.newOutputStream(copy);
        InputStream in = new CopyingStream(new FileInputStream(FileDescriptor.in), out)) {
      return check(in, copy, name, true);
    } catch (IOException e) {
      TemporaryFolders.removeFile(copy);
      throw new UsageException("cannot read the table from standard input: "
          + Reason.of(e));
    } catch (UsageException e) {
      TemporaryFolders.removeFile(copy);
      throw e;
    }
  }

  // The check of the table that in reads, from file (where it is read again).
  private static BatchTable check(InputStream in, Path file, String name, boolean copy)
      throws IOException, UsageException {
    MessageDigest digest = sha256();
    List<String> names = new ArrayList<>();
    int count = 0;
    try {
      CsvReader reader = new CsvReader(in, name, digest);
      header(reader, name, names);
      for (CsvReader.Record record = nextRecord(reader); record != null; record = nextRecord(reader)) {
        check(record, name, names);
        if (count == Integer.MAX_VALUE) {
          throw new UsageException(name + " line " + record.line() + ": more than "
              + Integer.MAX_VALUE + " rows; cut the table into smaller ones");
        }
        count++;
      }
    } catch (TextInput.Malformed e) {
      throw new UsageException(e.getMessage());
    }
    if (copy) in.close();
    return new BatchTable(file, name, names, count, digest.digest(), Files.size(file), copy);
  }

  /** Removes the copy of a table read from standard input. */
  void discard() {
    if (copy) TemporaryFolders.removeFile(file);
  }

  /** The table's name as messages give it: its file, or standard input. */
  String name() {
    return name;
  }

  /** Bytes read, copied as they are read. */
  private static final class CopyingStream extends FilterInputStream {
    private final OutputStream copy;

    CopyingStream(InputStream in, OutputStream copy) {
      super(in);
      this.copy = copy;
    }

    @Override
    public int read() throws IOException {
      int b = super.read();
      if (b >= 0) copy.write(b);
      return b;
    }

    @Override
    public int read(byte[] bytes, int off, int len) throws IOException {
      int n = super.read(bytes, off, len);
      if (n > 0) copy.write(bytes, off, n);
      return n;
    }

    @Override
    public void close() throws IOException {
      copy.flush();
    }
  }

  /**
   * The rows from row first (1-based) on, read from the file again. Reading
   * them throws Changed when the file no longer holds the table checked.
   *
   * @param first the first row to read, 1-based
   * @return a reader of its own, to be closed
   */
  public RowReader rows(int first) {
    return new RowReader(first);
  }

  /** The rows of a table, read one at a time; close it when done. */
  public final class RowReader implements Iterator<Row>, AutoCloseable {
    private final int first;
    private InputStream in;
    private CsvReader reader;
    private MessageDigest digest;
    private Row next;
    private int number;
    private boolean ended;

    private RowReader(int first) {
      this.first = Math.max(1, first);
    }

    @Override
    public boolean hasNext() {
      if (next == null && !ended) next = advance();
      return next != null;
    }

    @Override
    public Row next() {
      if (!hasNext()) throw new NoSuchElementException();
      Row row = next;
      next = null;
      return row;
    }

    @Override
    public void close() {
      ended = true;
      if (in == null) return;
      try {
        in.close();
      } catch (IOException e) {
        // read to its end already, or given up
      }
    }

    private Row advance() {
      try {
        if (reader == null) open();
        for (CsvReader.Record record = nextRecord(reader); record != null; record = nextRecord(reader)) {
          check(record, name, names);
          number++;
          if (number > rowCount) throw changed("it has more rows than " + rowCount);
          if (number >= first) return new Row(number, record.cells(), record.line());
        }
        if (number != rowCount) throw changed("it has " + number + " rows, not " + rowCount);
        if (!Arrays.equals(digest.digest(), contentHash)) throw changed("its content is not the same");
        close();
        return null;
      } catch (IOException e) {
        // A limit of the process is no change of the table's.
        String limit = ProcessLimits.explain(e);
        if (limit != null) {
          close();
          throw new Changed("cannot go on reading the table " + name + ": " + limit);
        }
        throw changed("it cannot be read (" + Reason.of(e) + ")");
      } catch (TextInput.Malformed | UsageException e) {
        throw changed(e.getMessage());
      }
    }

    private void open() throws IOException, TextInput.Malformed, UsageException {
      if (Files.size(file) != size) throw changed("its size is not the same");
      digest = sha256();
      in = Files.newInputStream(file);
      reader = new CsvReader(in, name, digest);
      List<String> again = new ArrayList<>();
      header(reader, name, again);
      if (!again.equals(names)) throw changed("its header is not the same");
    }

    private Changed changed(String why) {
      close();
      return new Changed("the table " + name + " changed while the batch ran: " + why
          + "; leave a table as it is until its batch has ended");
    }
  }

  // The header: the first record that is not blank.
  private static void header(CsvReader reader, String name, List<String> names)
      throws IOException, TextInput.Malformed, UsageException {
    CsvReader.Record header = nextRecord(reader);
    if (header == null) {
      throw new UsageException(name + ": the table is empty; its first row must name"
          + " the parameters");
    }
    Set<String> seen = new HashSet<>();
    for (int i = 0; i < header.cells().size(); i++) {
      String cell = header.cells().get(i);
      String where = name + " line " + header.line() + ": ";
      if (cell.isEmpty()) {
        throw new UsageException(where + "column " + (i + 1) + " of the header has no"
            + " name; every column names a parameter");
      }
      if (!Names.isName(cell)) {
        throw new UsageException(where + MessageText.shown(cell) + " is not a parameter"
            + " name (a letter, then letters, digits or _)");
      }
      if (!seen.add(cell.toUpperCase(Locale.ROOT))) {
        throw new UsageException(where + "parameter " + cell
            + " is named twice in the header");
      }
      names.add(cell);
    }
  }

  private static void check(CsvReader.Record record, String name, List<String> names)
      throws UsageException {
    if (record.cells().size() > names.size()) {
      throw new UsageException(name + " line " + record.line() + ": "
          + record.cells().size() + " cells, but the header names " + names.size()
          + (names.size() == 1 ? " parameter" : " parameters"));
    }
  }

  // The next record that is not a blank line, or null at the end.
  private static CsvReader.Record nextRecord(CsvReader reader) throws IOException, TextInput.Malformed {
    CsvReader.Record record;
    do {
      record = reader.next();
    } while (record != null && record.blank());
    return record;
  }

  static MessageDigest sha256() {
    try {
      return MessageDigest.getInstance("SHA-256");
    } catch (NoSuchAlgorithmException e) {
      throw new IllegalStateException(e);  // every Java SE has it
    }
  }
}
