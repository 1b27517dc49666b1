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
import org.morv.files.Console;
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
 * its size does not matter. A column whose header cell is empty, and one
 * the batch ignores or copies, is no parameter: a copied column's cells go
 * to the results table, the others' nowhere.
 */
public final class BatchTable {
  /**
   * One run of the table.
   *
   * @param number its number, 1 for the first row under the header
   * @param cells its parameters' cells, in the order of {@link #names()}; an
   *     empty one is a value not given, and a row may hold fewer
   * @param copied its copied columns' cells, in the order of {@link #copiedNames()}
   * @param line the line of the file it starts on
   */
  public record Row(int number, List<String> cells, List<String> copied, int line) {}

  /**
   * What each column of the header is: a parameter, a copied column or one skipped.
   *
   * @param header the header's cells, as read
   * @param parameters each column's place among the parameters, or -1
   * @param copies each column's place among the copied columns, or -1
   */
  private record Columns(List<String> header, int[] parameters, int[] copies) {}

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
  private final List<String> copiedNames;
  private final Columns columns;
  private final int rowCount;
  private final byte[] contentHash;
  private final long size;
  // A private copy of standard input, removed at the end.
  private final boolean copy;

  private BatchTable(Path file, String name, Header header, int rowCount, byte[] contentHash,
      long size, boolean copy) {
    this.file = file;
    this.name = name;
    this.names = Collections.unmodifiableList(header.names);
    this.copiedNames = Collections.unmodifiableList(header.copiedNames);
    this.columns = header.columns;
    this.rowCount = rowCount;
    this.contentHash = contentHash;
    this.size = size;
    this.copy = copy;
  }

  /**
   * The names of the parameters: the columns but those skipped or copied.
   *
   * @return the names, as the header gives them, in its order
   */
  public List<String> names() {
    return names;
  }

  /**
   * The columns copied into the results table.
   *
   * @return their names, as the header spells them, in the order asked for
   */
  public List<String> copiedNames() {
    return copiedNames;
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
   * Checks the table named, every column a parameter (but one whose header
   * cell is empty); as {@link #read(String, List, List)}.
   *
   * @param name the table's file as given, or "-"
   * @return the table, checked
   * @throws UsageException when the file cannot be read, or is not a table
   *     of this form; the message names the file and line
   * @throws TemporaryFolders.Unusable when standard input's copy cannot be made in TMPDIR
   */
  public static BatchTable read(String name) throws UsageException, TemporaryFolders.Unusable {
    return read(name, List.of(), List.of());
  }

  /**
   * Checks the table named, in one pass that keeps no row: CSV, UTF-8, a
   * header of parameter names, no row with more cells than the header. "-"
   * is standard input, copied to a private file as it is checked, since a
   * batch reads its table again; the copy goes at discard() or at the exit.
   * The columns skipped (an empty header cell, or ignored) are told in one
   * line on standard error.
   *
   * @param name the table's file as given, or "-"
   * @param ignored the columns that are no parameters, in any case
   * @param copied the columns copied into the results, in any case
   * @return the table, checked
   * @throws UsageException when the file cannot be read, or is not a table
   *     of this form, or has no column of a name ignored or copied; the
   *     message names the file and line
   * @throws TemporaryFolders.Unusable when standard input's copy cannot be made in TMPDIR
   */
  public static BatchTable read(String name, List<String> ignored, List<String> copied)
      throws UsageException, TemporaryFolders.Unusable {
    Header asked = new Header(ignored, copied);
    BatchTable table = name.equals("-") ? fromStandardInput(asked) : fromFile(name, asked);
    List<String> skipped = asked.skipped;
    if (!skipped.isEmpty()) {
      boolean one = skipped.size() == 1;
      String listed = one ? skipped.get(0) : String.join(", ", skipped.subList(0, skipped.size() - 1))
          + " and " + skipped.get(skipped.size() - 1);
      Console.note(table.name + ": " + (one ? "column " : "columns ") + listed
          + (one ? " is not a parameter, and is skipped" : " are not parameters, and are skipped"));
    }
    return table;
  }

  private static BatchTable fromFile(String name, Header asked) throws UsageException {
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
      return check(in, file, name, false, asked);
    } catch (IOException e) {
      throw new UsageException("cannot read the table " + name + ": " + Reason.of(e));
    }
  }

  private static BatchTable fromStandardInput(Header asked) throws UsageException, TemporaryFolders.Unusable {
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
      return check(in, copy, name, true, asked);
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
  private static BatchTable check(InputStream in, Path file, String name, boolean copy,
      Header header) throws IOException, UsageException {
    MessageDigest digest = sha256();
    int count = 0;
    try {
      CsvReader reader = new CsvReader(in, name, digest);
      header.read(reader, name);
      for (CsvReader.Record record = nextRecord(reader); record != null; record = nextRecord(reader)) {
        check(record, name, header.width);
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
    return new BatchTable(file, name, header, count, digest.digest(), Files.size(file), copy);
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
          check(record, name, columns.parameters().length);
          number++;
          if (number > rowCount) throw changed("it has more rows than " + rowCount);
          if (number >= first) return row(number, record);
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
      Header again = new Header(List.of(), List.of());
      again.read(reader, name);
      if (!again.columns.header().equals(columns.header())) throw changed("its header is not the same");
    }

    // The row's cells sorted into parameters and copies; a table whose
    // columns are all parameters gives its cells as they are.
    private Row row(int number, CsvReader.Record record) {
      List<String> cells = record.cells();
      if (names.size() == columns.parameters().length) {
        return new Row(number, cells, List.of(), record.line());
      }
      List<String> given = new ArrayList<>(names.size());
      String[] copies = new String[copiedNames.size()];
      Arrays.fill(copies, "");
      for (int i = 0; i < cells.size(); i++) {
        if (columns.parameters()[i] >= 0) given.add(cells.get(i));
        if (columns.copies()[i] >= 0) copies[columns.copies()[i]] = cells.get(i);
      }
      return new Row(number, given, List.of(copies), record.line());
    }

    private Changed changed(String why) {
      close();
      return new Changed("the table " + name + " changed while the batch ran: " + why
          + "; leave a table as it is until its batch has ended");
    }
  }

  /**
   * The header, read: the parameters' names, the copied columns' names, and
   * what each column is; the columns skipped, for the note that tells them.
   */
  private static final class Header {
    private final List<String> ignored;
    private final List<String> copied;
    final List<String> names = new ArrayList<>();
    final List<String> copiedNames = new ArrayList<>();
    final List<String> skipped = new ArrayList<>();
    Columns columns;
    int width;

    Header(List<String> ignored, List<String> copied) {
      this.ignored = ignored;
      this.copied = copied;
    }

    // The first record that is not blank.
    void read(CsvReader reader, String name) throws IOException, TextInput.Malformed, UsageException {
      CsvReader.Record header = nextRecord(reader);
      if (header == null) {
        throw new UsageException(name + ": the table is empty; its first row must name"
            + " the parameters");
      }
      String where = name + " line " + header.line() + ": ";
      List<String> cells = header.cells();
      width = cells.size();
      int[] parameters = new int[width];
      int[] copies = new int[width];
      String[] copiedSpelt = new String[copied.size()];
      Set<String> seen = new HashSet<>();
      for (int i = 0; i < width; i++) {
        String cell = cells.get(i);
        parameters[i] = -1;
        copies[i] = -1;
        // pandas writes its index as a first column without a name.
        if (cell.isEmpty()) {
          skipped.add((i + 1) + " (an empty header cell)");
          continue;
        }
        if (!Names.isName(cell)) {
          throw new UsageException(where + MessageText.shown(cell) + " is not a parameter"
              + " name (a letter, then letters, digits or _)");
        }
        if (!seen.add(cell.toUpperCase(Locale.ROOT))) {
          throw new UsageException(where + "parameter " + cell
              + " is named twice in the header");
        }
        int copy = indexOf(copied, cell);
        if (copy >= 0) {
          copies[i] = copy;
          copiedSpelt[copy] = cell;
        } else if (indexOf(ignored, cell) >= 0) {
          skipped.add(cell + " (--ignore-columns)");
        } else {
          parameters[i] = names.size();
          names.add(cell);
        }
      }
      requireColumns(where, "--ignore-columns", ignored, seen);
      requireColumns(where, "--copy-columns", copied, seen);
      copiedNames.addAll(List.of(copiedSpelt));
      columns = new Columns(List.copyOf(cells), parameters, copies);
    }

    // A name an option gives that is no column is most likely misspelt.
    private static void requireColumns(String where, String option, List<String> asked,
        Set<String> seen) throws UsageException {
      for (String name : asked) {
        if (!seen.contains(name.toUpperCase(Locale.ROOT))) {
          throw new UsageException(where + option + " names " + name + ", and the header has"
              + " no column of that name");
        }
      }
    }

    private static int indexOf(List<String> names, String name) {
      for (int i = 0; i < names.size(); i++) {
        if (names.get(i).equalsIgnoreCase(name)) return i;
      }
      return -1;
    }
  }

  private static void check(CsvReader.Record record, String name, int width)
      throws UsageException {
    if (record.cells().size() > width) {
      throw new UsageException(name + " line " + record.line() + ": "
          + record.cells().size() + " cells, but the header names " + width
          + (width == 1 ? " parameter" : " parameters"));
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
