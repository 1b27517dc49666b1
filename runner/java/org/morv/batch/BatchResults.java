package org.morv.batch;

import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.math.BigInteger;
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.MessageDigest;
import java.util.ArrayList;
import java.util.Collections;
import java.util.HashMap;
import java.util.HashSet;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.Set;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import org.apache.commons.csv.CSVFormat;
import org.apache.commons.csv.CSVPrinter;
import org.morv.embedding.Names;
import org.morv.embedding.Result;
import org.morv.embedding.RunRecord;
import org.morv.files.CsvReader;
import org.morv.files.MessageText;
import org.morv.files.Reason;
import org.morv.files.TextInput;
import org.morv.files.UsageException;
import org.morv.files.Utf8;

/**
 * The CSV table of a batch's results, written as a stream: for a part, a
 * first line that says which part of which batch it is; a header ROW, the
 * columns copied from the batch's table (none by default), STATUS, then a
 * column for every name a row stored, in the order first stored; one line
 * per row. Names match in any case (one parameter, one column, spelt as
 * first stored); a stored name that is ROW, STATUS or a copied column's
 * gets the column NAME.1 (or .2, ...): a stored name has no dot, so no two
 * columns share a name, ROW and STATUS are always the batch's own, and the
 * columns between them are the copies. The values are in the exact form,
 * each as it reads back, or in the {@link AnalysisForm analysis form}.
 *
 * <p>The names must all be known before the header is written: noteStored
 * for every row, then begin, row or storedRow for every row, and finish.
 */
public final class BatchResults {
  /** The batch's own columns. */
  static final String ROW = "ROW";
  static final String STATUS = "STATUS";

  /** The words of the STATUS column for a row that did not end with a status. */
  enum Word {
    STOPPED(true),
    CRASHED(true),
    TIMED_OUT(true),
    HOST_FAILED(false),
    WORKER_FAILED(false),
    NOT_RUN(false);

    /** An outcome of the task itself, which a run again would give again. */
    final boolean ofTask;

    Word(boolean ofTask) {
      this.ofTask = ofTask;
    }

    static Word named(String text) {
      for (Word word : values()) {
        if (word.name().equals(text)) return word;
      }
      return null;
    }
  }

  private static final CSVFormat FORMAT = CSVFormat.RFC4180.builder().setCommentMarker('#').build();
  private static final Pattern PART_LINE = Pattern.compile(
      "morv-run batch part (\\d+) of (\\d+): rows (\\d+)-(\\d+) of (\\d+); batch ([0-9a-f]+)");
  private static final Pattern NUMBERED = Pattern.compile("(.*)\\.([1-9][0-9]*)");

  private final OutputStream out;
  private final String partLine;
  private final boolean analysis;
  // STATUS's column: after ROW and the copied columns.
  private final int statusColumn;
  private final List<String> columns = new ArrayList<>();
  private final List<String> storedNames = new ArrayList<>();
  private final Map<String, Integer> columnByStored = new HashMap<>();
  private final Map<String, Integer> columnBySpelling = new HashMap<>();
  private final Map<String, Integer> storedByColumn = new HashMap<>();
  private final Set<String> taken = new HashSet<>();
  private final StringBuilder text = new StringBuilder();
  private CSVPrinter printer;

  /**
   * A table to be written to out.
   *
   * @param out where it goes; the caller closes it
   * @param partLine the part's first line (without "# "), or null for a whole table
   */
  public BatchResults(OutputStream out, String partLine) {
    this(out, partLine, List.of(), false);
  }

  /**
   * A table to be written to out, with copied columns after ROW.
   *
   * @param out where it goes; the caller closes it
   * @param partLine the part's first line (without "# "), or null for a whole table
   * @param copied the columns copied from the batch's table, in order; none is ROW or STATUS
   * @param analysis whether the values are written in the analysis form, not as they read back
   */
  public BatchResults(OutputStream out, String partLine, List<String> copied, boolean analysis) {
    this.out = out;
    this.partLine = partLine;
    this.analysis = analysis;
    columns.add(ROW);
    columns.addAll(copied);
    columns.add(STATUS);
    for (String column : columns) taken.add(column.toUpperCase(Locale.ROOT));
    statusColumn = columns.size() - 1;
  }

  /**
   * One row's stored names, in the order it stored them; before begin.
   *
   * @param names the names
   * @throws IllegalStateException after begin
   */
  public void noteStored(List<String> names) {
    if (printer != null) throw new IllegalStateException("the header is written already");
    for (String name : names) {
      // Names match in any case: one parameter, one column, spelt as first stored.
      String key = name.toUpperCase(Locale.ROOT);
      if (columnByStored.containsKey(key)) continue;
      String column = name;
      for (int n = 1; taken.contains(column.toUpperCase(Locale.ROOT)); n++) column = name + "." + n;
      taken.add(column.toUpperCase(Locale.ROOT));
      columnByStored.put(key, columns.size());
      storedByColumn.put(column, storedNames.size());
      columns.add(column);
      storedNames.add(name);
    }
  }

  /**
   * The columns: ROW, the copied ones, STATUS, then one for each stored name noted.
   *
   * @return the columns, in order
   */
  public List<String> columns() {
    return Collections.unmodifiableList(columns);
  }

  /**
   * The column of a stored name.
   *
   * @param storedName the name, in any case
   * @return its column, or null for a name no row stored
   */
  public String columnOf(String storedName) {
    Integer at = columnByStored.get(storedName.toUpperCase(Locale.ROOT));
    return at == null ? null : columns.get(at);
  }

  /**
   * The stored name a column holds.
   *
   * @param column the column, as the header spells it
   * @return the name as first stored, or null for ROW, STATUS, a copied column and a column
   *     not in the table
   */
  public String storedNameOf(String column) {
    Integer at = storedByColumn.get(column);
    return at == null ? null : storedNames.get(at);
  }

  /**
   * Writes the part's first line, if any, and the header.
   *
   * @throws IOException when the output fails
   * @throws IllegalStateException when called twice
   */
  public void begin() throws IOException {
    if (printer != null) throw new IllegalStateException("the header is written already");
    printer = new CSVPrinter(text, FORMAT);
    if (partLine != null) printer.printComment(partLine);
    printer.printRecord(columns);
    flushText();
  }

  /**
   * One row as a table gives it: its number, its STATUS word and its cells
   * that are not empty, as (stored name, cell) pairs; a merge copies them.
   *
   * @param number the row's number
   * @param status its STATUS word
   * @param cells its (stored name, cell) pairs, each name one noted
   * @throws IOException when the output fails
   * @throws IllegalArgumentException for a name not noted
   */
  public void row(int number, String status, List<String[]> cells) throws IOException {
    row(number, List.of(), status, cells);
  }

  /**
   * One row as a table gives it, with its copied cells; a merge copies them.
   *
   * @param number the row's number
   * @param copied its copied cells, one for each copied column
   * @param status its STATUS word
   * @param cells its (stored name, cell) pairs in the exact form, each name one noted
   * @throws IOException when the output fails
   * @throws IllegalArgumentException for a name not noted
   */
  public void row(int number, List<String> copied, String status, List<String[]> cells)
      throws IOException {
    String[] record = begunRecord(number, copied, status);
    for (String[] cell : cells) {
      record[columnOfStored(cell[0])] = analysis ? AnalysisForm.cell(cell[1]) : cell[1];
    }
    endRecord(record);
  }

  /** One row of a batch: its number, its copied cells, its STATUS word and the values it stored, as the run gave them. */
  void storedRow(int number, List<String> copied, String status, List<RunRecord.Stored> stored)
      throws IOException {
    String[] record = begunRecord(number, copied, status);
    for (RunRecord.Stored value : stored) {
      record[columnOfStored(value.name())] = analysis ? AnalysisForm.cell(value.text()) : cell(value);
    }
    endRecord(record);
  }

  // An empty cell means "not given", so an empty value is written so that
  // it is not empty: "" for a text, a blank for an array of no elements.
  // The CSV's own quoting comes after, as the record is printed.
  private static String cell(RunRecord.Stored value) {
    if (!value.text().isEmpty()) return value.text();
    return value.array() ? " " : "\"\"";
  }

  private String[] begunRecord(int number, List<String> copied, String status) {
    if (printer == null) throw new IllegalStateException("begin() comes first");
    if (copied.size() != statusColumn - 1) {
      throw new IllegalArgumentException(copied.size() + " copied cells for "
          + (statusColumn - 1) + " copied columns");
    }
    String[] record = new String[columns.size()];
    record[0] = Integer.toString(number);
    for (int i = 0; i < copied.size(); i++) record[1 + i] = copied.get(i);
    record[statusColumn] = status;
    return record;
  }

  private int columnOfStored(String name) {
    // Rows store the same names, spelt the same, row after row.
    Integer at = columnBySpelling.get(name);
    if (at == null) {
      at = columnByStored.get(name.toUpperCase(Locale.ROOT));
      if (at != null) columnBySpelling.put(name, at);
    }
    if (at == null) throw new IllegalArgumentException("stored name " + name + " was not noted");
    return at;
  }

  private void endRecord(String[] record) throws IOException {
    for (int i = statusColumn + 1; i < record.length; i++) {
      if (record[i] == null) record[i] = "";
    }
    printer.printRecord((Object[]) record);
    if (text.length() >= 1 << 16) flushText();
  }

  /**
   * Writes what is left; the stream is the caller's to close.
   *
   * @throws IOException when the output fails
   */
  public void finish() throws IOException {
    flushText();
    out.flush();
  }

  // Records are made as text, and written as the runner writes all text.
  private void flushText() throws IOException {
    if (text.length() == 0) return;
    out.write(Utf8.bytes(text.toString()));
    text.setLength(0);
  }

  /**
   * The first line of a part, without its "# ", as {@link Reader} reads it back.
   *
   * @param part the part's number, 1 to parts
   * @param parts how many parts the batch is cut into
   * @param first the part's first row
   * @param last its last row
   * @param rows how many rows the whole batch has
   * @param batchId the batch's ID
   * @return the line
   */
  public static String partLine(int part, int parts, int first, int last, int rows, String batchId) {
    return "morv-run batch part " + part + " of " + parts + ": rows " + first + "-" + last + " of "
        + rows + "; batch " + batchId;
  }

  /** Whether a STATUS word is one the batch writes: 0, a status's name or number, or a Word. */
  static boolean isStatus(String text) {
    if (Word.named(text) != null) return true;
    try {
      int value = Integer.parseInt(text);
      return Result.statusName(value).equals(text);
    } catch (NumberFormatException e) {
      // A name, then.
    }
    for (int value : new int[] {Result.STATUS_BRIDGE_ERROR, Result.STATUS_TOO_MANY_VALUES,
        Result.STATUS_NULL_VALUE, Result.STATUS_ABORT_VALUE}) {
      if (Result.statusName(value).equals(text)) return true;
    }
    return false;
  }

  /**
   * Whether a STATUS word tells how the task ended (kept by --resume), not that it did not end.
   *
   * @param status the word, as the table has it
   * @return true for 0, a status's name or number, STOPPED, CRASHED and TIMED_OUT
   */
  public static boolean isOutcomeOfTask(String status) {
    Word word = Word.named(status);
    return word == null ? isStatus(status) : word.ofTask;
  }

  /**
   * Which part of which batch a part is, from its first line.
   *
   * @param part its number, 1 to parts
   * @param parts how many parts the batch was cut into
   * @param first its first row
   * @param last its last row
   * @param rows how many rows the whole batch has
   * @param batchId the batch's ID
   */
  public record Part(int part, int parts, int first, int last, int rows, String batchId) {

    /**
     * The part a first line (without "# ") describes; null for a line that
     * is not a part's. where starts each refusal ("FILE line 1: ").
     */
    static Part parse(String line, String where) throws UsageException {
      Matcher m = PART_LINE.matcher(line);
      if (!m.matches()) return null;
      int[] n = new int[5];
      for (int i = 0; i < 5; i++) {
        BigInteger value = new BigInteger(m.group(i + 1));
        if (value.bitLength() > 31) {
          throw new UsageException(where + "the number " + m.group(i + 1)
              + " in the part's first line is out of range (at most " + Integer.MAX_VALUE + ")");
        }
        n[i] = value.intValue();
      }
      int part = n[0];
      int parts = n[1];
      if (parts < 1 || part < 1 || part > parts) {
        throw new UsageException(where + "part " + part + " of " + parts
            + " is out of range: a part is 1 to N of N, N at least 1");
      }
      Slice slice = Slice.of(part, parts, n[4]);
      if (n[2] != slice.first() || n[3] != slice.last()) {
        throw new UsageException(where + "rows " + n[2] + "-" + n[3]
            + " are not part " + part + " of " + parts + " of " + n[4] + " rows (rows "
            + slice.first() + "-" + slice.last() + ")");
      }
      return new Part(part, parts, n[2], n[3], n[4], m.group(6));
    }
  }

  /**
   * One record of a results table: the line it starts on, ROW, the copied
   * cells, STATUS and every cell by column.
   */
  public static final class Record {
    final int line;
    /** ROW: the row's number. */
    public final int number;
    /** STATUS: how the row ended, as the batch words it. */
    public final String status;
    final List<String> cells;
    private final int statusColumn;
    private final List<String> storedNames;

    private Record(int line, int number, String status, List<String> cells, int statusColumn,
        List<String> storedNames) {
      this.line = line;
      this.number = number;
      this.status = status;
      this.cells = cells;
      this.statusColumn = statusColumn;
      this.storedNames = storedNames;
    }

    /**
     * The cells copied from the batch's table, between ROW and STATUS.
     *
     * @return the cells, in the columns' order
     */
    public List<String> copied() {
      return cells.subList(1, statusColumn);
    }

    /**
     * What the row stored: its cells that are not empty.
     *
     * @return (stored name, value) pairs, in the columns' order
     */
    public List<String[]> stored() {
      List<String[]> values = new ArrayList<>();
      for (int i = statusColumn + 1; i < cells.size(); i++) {
        if (!cells.get(i).isEmpty()) {
          values.add(new String[] {storedNames.get(i - statusColumn - 1), cells.get(i)});
        }
      }
      return values;
    }
  }

  /**
   * A results table (a part or a whole batch's) read back as a stream, and
   * checked as it is read: not cut short, a header as the batch writes it,
   * every record with a cell for every column, a STATUS the batch writes,
   * and its rows in order, once each (a part's: the rows its first line
   * names). Every refusal names the file and line.
   */
  public static final class Reader implements AutoCloseable {
    private final String file;
    private final InputStream in;
    private final CsvReader csv;
    private final MessageDigest digest = BatchTable.sha256();
    private String partLine;
    private Part part;
    private List<String> columns;
    private List<String> copiedNames;
    private List<String> storedNames;
    private int statusColumn;
    private int expected;
    private boolean ended;

    private Reader(String file, InputStream in) {
      this.file = file;
      this.in = in;
      this.csv = new CsvReader(in, file, digest);
    }

    /**
     * The table in file, its first line and header read and checked.
     *
     * @param file the file, as given
     * @return the reader, before the first record
     * @throws UsageException when the file cannot be read, is not a regular
     *     file, or its first line or header is not a batch's
     */
    public static Reader open(String file) throws UsageException {
      Path path = Path.of(file);
      if (Files.isDirectory(path)) {
        throw new UsageException("cannot read " + file + ": it is a folder");
      }
      if (Files.exists(path) && !Files.isRegularFile(path)) {
        // A pipe would be read once, and opening a FIFO waits for a writer.
        throw new UsageException("cannot read " + file
            + ": it is not a regular file (results are read more than once); save it to a file");
      }
      InputStream in;
      try {
        in = Files.newInputStream(path);
      } catch (IOException e) {
        throw new UsageException("cannot read " + file + ": " + Reason.of(e));
      }
      Reader reader = new Reader(file, in);
      try {
        reader.start();
      } catch (UsageException e) {
        reader.close();
        throw e;
      }
      return reader;
    }

    /** The part's first line (without "# "), or null for a whole table. */
    String partLine() {
      return partLine;
    }

    /**
     * Which part this is.
     *
     * @return the part, or null for a whole table
     */
    public Part part() {
      return part;
    }

    /**
     * The header's columns.
     *
     * @return the columns, ROW, the copied ones and STATUS first
     */
    public List<String> columns() {
      return columns;
    }

    /** The columns copied from the batch's table, between ROW and STATUS. */
    List<String> copiedNames() {
      return copiedNames;
    }

    /** The stored name of each column after ROW and STATUS, in order. */
    List<String> storedNames() {
      return storedNames;
    }

    /** SHA-256 of the file's bytes, once next() has given null. */
    byte[] contentHash() {
      if (!ended) throw new IllegalStateException("the table is not read to its end");
      return digest.digest();
    }

    /**
     * The next record, checked.
     *
     * @return the record, or null at the end
     * @throws UsageException when the table is cut short or malformed, a
     *     STATUS is not one the batch writes, or a row is out of order; the
     *     message names the file and line
     */
    public Record next() throws UsageException {
      if (ended) return null;
      CsvReader.Record record = read();
      String where = record == null ? file + ": " : file + " line " + record.line() + ": ";
      if (record == null) {
        ended = true;
        if (part != null && expected != part.last + 1) {
          throw new UsageException(where + "holds "
              + (expected == part.first ? "none" : "rows " + part.first + "-" + (expected - 1))
              + " of its rows " + part.first + "-" + part.last + "; the part is incomplete");
        }
        return null;
      }
      if (!record.lineEnd()) throw cutShort(record);
      if (record.cells().size() != columns.size()) {
        throw new UsageException(where + record.cells().size() + " cells, but the header"
            + " has " + columns.size() + " columns");
      }
      String rowText = record.cells().get(0);
      int number;
      try {
        number = Integer.parseInt(rowText);
      } catch (NumberFormatException e) {
        throw new UsageException(where + MessageText.shown(rowText) + " is not a row number");
      }
      if (part != null && number > part.last && expected > part.last) {
        throw new UsageException(where + "row " + number + ", but the part holds rows "
            + part.first + "-" + part.last + " only");
      }
      if (number != expected) {
        throw new UsageException(where + "row " + number + " where row " + expected
            + " must come (the rows are in order, each once)");
      }
      String status = record.cells().get(statusColumn);
      if (!isStatus(status)) {
        throw new UsageException(where + MessageText.shown(status) + " is not a STATUS"
            + " morv-run writes (0, a status's name or number, or one of " + words() + ")");
      }
      expected++;
      return new Record(record.line(), number, status, record.cells(), statusColumn, storedNames);
    }

    @Override
    public void close() {
      try {
        in.close();
      } catch (IOException e) {
        // nothing more is read
      }
    }

    private void start() throws UsageException {
      csv.comments(true);
      CsvReader.Record first = read();
      csv.comments(false);
      if (first == null) throw new UsageException(file + ": the file is empty");
      CsvReader.Record header = first;
      if (first.comment()) {
        if (!first.lineEnd()) throw cutShort(first);
        String text = first.cells().get(0);
        partLine = text.startsWith(" ") ? text.substring(1) : text;
        part = Part.parse(partLine, file + " line " + first.line() + ": ");
        if (part == null) {
          throw new UsageException(file + " line " + first.line() + ": "
              + MessageText.shown(partLine) + " is not the first line of a part of a batch");
        }
        header = read();
        if (header == null) {
          throw new UsageException(file + ": no header after the part's first line;"
              + " the part is cut short");
        }
      }
      if (!header.lineEnd()) throw cutShort(header);
      checkHeader(header);
      expected = part == null ? 1 : part.first;
    }

    private void checkHeader(CsvReader.Record header) throws UsageException {
      String where = file + " line " + header.line() + ": ";
      List<String> cells = header.cells();
      int status = cells.indexOf(STATUS);
      if (cells.isEmpty() || !cells.get(0).equals(ROW) || status < 1) {
        throw new UsageException(where + "the header must start with ROW,STATUS (or ROW, the"
            + " columns --copy-columns copied, then STATUS)");
      }
      Map<String, Integer> seen = new HashMap<>();
      for (int i = 0; i < cells.size(); i++) {
        Integer earlier = seen.putIfAbsent(cells.get(i).toUpperCase(Locale.ROOT), i);
        if (earlier != null) {
          throw new UsageException(where + "column " + MessageText.shown(cells.get(i))
              + " is named twice (columns " + (earlier + 1) + " and " + (i + 1) + ")");
        }
      }
      List<String> copied = cells.subList(1, status);
      for (String column : copied) {
        if (!Names.isName(column)) {
          throw new UsageException(where + MessageText.shown(column) + " is not a column"
              + " morv-run copies (a name of a table's column)");
        }
      }
      List<String> stored = new ArrayList<>();
      Set<String> storedSeen = new HashSet<>();
      for (String column : cells.subList(status + 1, cells.size())) {
        Matcher numbered = NUMBERED.matcher(column);
        String name = numbered.matches() ? numbered.group(1) : column;
        if (!Names.isName(name)) {
          throw new UsageException(where + MessageText.shown(column) + " is not a column"
              + " morv-run writes (a stored name, or NAME.1, NAME.2 ... for a name taken)");
        }
        if (!storedSeen.add(name)) {
          throw new UsageException(where + "stored name " + name + " has two columns");
        }
        stored.add(name);
      }
      BatchResults rebuilt = new BatchResults(OutputStream.nullOutputStream(), null, copied, false);
      rebuilt.noteStored(stored);
      for (int i = status + 1; i < cells.size(); i++) {
        if (!rebuilt.columns.get(i).equals(cells.get(i))) {
          throw new UsageException(where + "column " + cells.get(i) + " would be "
              + rebuilt.columns.get(i) + " as morv-run names the columns");
        }
      }
      columns = Collections.unmodifiableList(new ArrayList<>(cells));
      copiedNames = List.copyOf(copied);
      storedNames = Collections.unmodifiableList(stored);
      statusColumn = status;
    }

    private CsvReader.Record read() throws UsageException {
      try {
        CsvReader.Record record;
        do {
          record = csv.next();
        } while (record != null && record.blank());
        return record;
      } catch (IOException e) {
        throw new UsageException("cannot read " + file + ": " + Reason.of(e));
      } catch (TextInput.Malformed e) {
        throw new UsageException(e.getMessage());
      }
    }

    private UsageException cutShort(CsvReader.Record record) {
      return new UsageException(file + " line " + record.line() + ": the file ends in the"
          + " middle of this line (no line end): it is cut short");
    }

    private static String words() {
      List<String> words = new ArrayList<>();
      for (Word word : Word.values()) words.add(word.name());
      return String.join(", ", words);
    }
  }
}
