import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.MessageDigest;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import org.morv.batch.BatchId;
import org.morv.batch.BatchResults;
import org.morv.batch.BatchTable;

/**
 * What a batch's coordinator asks of its table, results and ID, where the
 * runner's command line does not reach yet: rows read again from any row
 * on, a table changed under a batch, stored names that take the batch's
 * own columns, written and read back, and what makes two batches one.
 * Prints one line per failed check and exits with 1 if any.
 *
 * <p>Usage: {@code TableChecks WORK_DIR}.
 */
public final class TableChecks {
  private static final List<String> failures = new ArrayList<>();
  private static Path work;

  private TableChecks() {}

  /**
   * Runs every check.
   *
   * @param args the folder to work in
   */
  public static void main(String[] args) throws Exception {
    work = Path.of(args[0]);
    Files.createDirectories(work);
    rowsFromAnyRow();
    tableChanged();
    takenNames();
    batchIds();
    statusWords();
    for (String failure : failures) System.out.println("--- " + failure);
    System.exit(failures.isEmpty() ? 0 : 1);
  }

  private static void check(boolean ok, String what) {
    if (!ok) failures.add(what);
  }

  private static BatchTable table(String name, String text) throws Exception {
    Path file = work.resolve(name);
    Files.write(file, text.getBytes(StandardCharsets.UTF_8));
    return BatchTable.read(file.toString());
  }

  private static List<String> numbersAndLines(BatchTable.RowReader rows) {
    List<String> seen = new ArrayList<>();
    try (rows) {
      while (rows.hasNext()) {
        BatchTable.Row row = rows.next();
        seen.add(row.number() + "@" + row.line() + "=" + String.join("|", row.cells()));
      }
    }
    return seen;
  }

  // Blank lines and a quoted line end between rows; any first row.
  private static void rowsFromAnyRow() throws Exception {
    BatchTable table = table("rows.csv", "\uFEFFN,TEXT\n1,a\n\n2,\"b\nc\"\r\n\n3\n4,d");
    check(table.rowCount() == 4, "rowCount is " + table.rowCount() + ", not 4");
    check(table.names().equals(List.of("N", "TEXT")), "names are " + table.names());
    List<String> all = List.of("1@2=1|a", "2@4=2|b\nc", "3@7=3", "4@8=4|d");
    check(numbersAndLines(table.rows(1)).equals(all), "rows(1) gave " + numbersAndLines(table.rows(1)));
    check(numbersAndLines(table.rows(3)).equals(all.subList(2, 4)),
        "rows(3) gave " + numbersAndLines(table.rows(3)));
    check(numbersAndLines(table.rows(5)).isEmpty(), "rows(5) gave " + numbersAndLines(table.rows(5)));
    // Two readers at once go their own ways.
    try (BatchTable.RowReader one = table.rows(1); BatchTable.RowReader two = table.rows(2)) {
      check(one.next().number() == 1 && two.next().number() == 2 && one.next().number() == 2,
          "two readers of one table do not read apart");
    }
    byte[] hash = MessageDigest.getInstance("SHA-256")
        .digest(Files.readAllBytes(work.resolve("rows.csv")));
    check(Arrays.equals(table.contentHash(), hash), "contentHash is not SHA-256 of the file");
    check(Arrays.equals(BatchId.hashFile(work.resolve("rows.csv")), hash),
        "BatchId.hashFile is not SHA-256 of the file");
  }

  // A table rewritten after its check: its rows are not taken for the table's.
  private static void tableChanged() throws Exception {
    String[][] cases = {
        {"same size, another value", "N\n1\n2\n", "N\n1\n3\n"},
        {"a row more", "N\n1\n2\n", "N\n1\n2\n3\n"},
        {"another header", "N\n1\n2\n", "M\n1\n2\n"},
        {"no longer CSV", "N,T\n1,a\n", "N,T\n\"1,a\n"},
    };
    for (String[] c : cases) {
      BatchTable table = table("changed.csv", c[1]);
      Files.write(work.resolve("changed.csv"), c[2].getBytes(StandardCharsets.UTF_8));
      String message = null;
      try (BatchTable.RowReader rows = table.rows(1)) {
        while (rows.hasNext()) rows.next();
      } catch (BatchTable.Changed e) {
        message = e.getMessage();
      }
      check(message != null && message.startsWith("the table " + work.resolve("changed.csv")
          + " changed while the batch ran: "), c[0] + ": " + message);
    }
    BatchTable table = table("gone.csv", "N\n1\n");
    Files.delete(work.resolve("gone.csv"));
    try (BatchTable.RowReader rows = table.rows(1)) {
      rows.hasNext();
      check(false, "a table deleted under its batch gives rows");
    } catch (BatchTable.Changed e) {
      check(e.getMessage().contains("cannot be read"), "deleted table: " + e.getMessage());
    }
  }

  // STATUS and ROW: columns of their own; a name in two cases: one
  // parameter, one column, spelt as first stored; both ways, and read back.
  private static void takenNames() throws Exception {
    ByteArrayOutputStream out = new ByteArrayOutputStream();
    BatchResults results = new BatchResults(out,
        BatchResults.partLine(1, 1, 1, 2, 2, "0123456789abcdef"));
    results.noteStored(List.of("STATUS", "x"));
    results.noteStored(List.of("X", "ROW", "status", "x"));
    List<String> columns = List.of("ROW", "STATUS", "STATUS.1", "x", "ROW.1");
    check(results.columns().equals(columns), "columns are " + results.columns());
    List<String> stored = List.of("STATUS", "x", "ROW");
    for (int i = 0; i < stored.size(); i++) {
      check(columns.get(i + 2).equals(results.columnOf(stored.get(i))),
          "columnOf(" + stored.get(i) + ") is " + results.columnOf(stored.get(i)));
      check(stored.get(i).equals(results.storedNameOf(columns.get(i + 2))),
          "storedNameOf(" + columns.get(i + 2) + ") is " + results.storedNameOf(columns.get(i + 2)));
    }
    check("x".equals(results.columnOf("X")) && "STATUS.1".equals(results.columnOf("status")),
        "another case of a stored name has a column of its own");
    check(results.storedNameOf("ROW") == null && results.storedNameOf("STATUS") == null,
        "ROW and STATUS are taken for stored names");
    check(results.columnOf("Y") == null, "a name never stored has a column");
    results.begin();
    results.row(1, "0", List.of(new String[] {"STATUS", "mine"}, new String[] {"X", "\0nul"}));
    results.row(2, "NOT_RUN", List.of());
    try {
      results.row(3, "0", List.<String[]>of(new String[] {"Y", "1"}));
      check(false, "a row stored a name not noted, and it was written");
    } catch (IllegalArgumentException e) {
      // as it must
    }
    results.finish();
    Path file = work.resolve("taken.csv");
    Files.write(file, out.toByteArray());
    try (BatchResults.Reader reader = BatchResults.Reader.open(file.toString())) {
      check(reader.part() != null && reader.part().batchId().equals("0123456789abcdef"),
          "the part's first line does not read back");
      check(reader.columns().equals(columns), "columns read back as " + reader.columns());
      BatchResults.Record first = reader.next();
      check(first.number == 1 && first.status.equals("0")
          && text(first.stored()).equals("[STATUS=mine, x=\0nul]"),
          "row 1 read back as " + first.number + " " + first.status + " " + text(first.stored()));
      BatchResults.Record second = reader.next();
      check(second.number == 2 && second.status.equals("NOT_RUN") && second.stored().isEmpty(),
          "row 2 read back as " + second.number + " " + second.status);
      check(reader.next() == null, "more rows read back than written");
    }
  }

  private static String text(List<String[]> pairs) {
    List<String> texts = new ArrayList<>();
    for (String[] pair : pairs) texts.add(pair[0] + "=" + pair[1]);
    return texts.toString();
  }

  // Another task build, entry, table or common value is another batch;
  // the common values' order and names' case are not.
  private static void batchIds() {
    byte[] task = {1, 2, 3};
    byte[] table = {4, 5, 6};
    List<String[]> common = List.of(new String[] {"A", "1"}, new String[] {"b", "2"});
    String id = BatchId.of(task, "rows", table, common);
    check(id.matches("[0-9a-f]{16}"), "the ID " + id + " is not 16 hex digits");
    check(id.equals(BatchId.of(task, "ROWS", table,
        List.of(new String[] {"B", "2"}, new String[] {"a", "1"}))),
        "the common values' order or case makes another batch");
    String[][] others = {
        {"another task build"}, {"another entry"}, {"another table"}, {"another common value"},
        {"a common value more"}, {"a name and value cut elsewhere"}};
    String[] ids = {
        BatchId.of(new byte[] {1, 2, 4}, "ROWS", table, common),
        BatchId.of(task, "ROWS2", table, common),
        BatchId.of(task, "ROWS", new byte[] {4, 5, 7}, common),
        BatchId.of(task, "ROWS", table, List.of(new String[] {"A", "1"}, new String[] {"b", "3"})),
        BatchId.of(task, "ROWS", table, List.of(new String[] {"A", "1"}, new String[] {"b", "2"},
            new String[] {"C", ""})),
        BatchId.of(task, "ROWS", table, List.of(new String[] {"A", "1"}, new String[] {"b2", ""})),
    };
    for (int i = 0; i < ids.length; i++) check(!ids[i].equals(id), others[i][0] + " is the same batch");
  }

  // Which STATUS words tell how the task ended, and which that it did not.
  private static void statusWords() {
    for (String word : List.of("0", "STATUS_NULL_VALUE", "5", "-1", "STOPPED", "CRASHED", "TIMED_OUT")) {
      check(BatchResults.isOutcomeOfTask(word), word + " is not taken for an outcome of the task");
    }
    for (String word : List.of("NOT_RUN", "WORKER_FAILED", "HOST_FAILED", "FINE", "05", "146703163", "")) {
      check(!BatchResults.isOutcomeOfTask(word), word + " is taken for an outcome of the task");
    }
  }
}
