package org.morv.batch;

import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import org.morv.embedding.TypedText;

/**
 * The rows this run of a batch takes, read from the table again as they are
 * taken: the slice's rows in the table's order, less those an earlier run
 * finished (the journal resumed), and the values each row gives its run.
 * Not thread-safe: the row sender takes rows under its own lock, and closes
 * them once its threads have ended.
 */
final class TableRows implements AutoCloseable {
  private final BatchTable table;
  private final Slice slice;
  private final List<String[]> common;
  private final BatchJournal journal;
  private final BatchLife life;
  private final BatchTable.RowReader rows;

  TableRows(BatchTable table, Slice slice, List<String[]> common, BatchJournal journal,
      BatchLife life) {
    this.table = table;
    this.slice = slice;
    this.common = common;
    this.journal = journal;
    this.life = life;
    this.rows = table.rows(slice.first());
  }

  /** How many rows the slice holds, finished earlier or not. */
  int count() {
    return slice.size();
  }

  /**
   * Up to most rows still to run, in the table's order; none once the table
   * is done or the batch sends no more rows.
   *
   * @throws BatchTable.Changed when the table's file no longer holds the table checked
   */
  List<BatchTable.Row> next(int most) {
    List<BatchTable.Row> taken = new ArrayList<>(most);
    while (taken.size() < most && life.sendingRows() && rows.hasNext()) {
      BatchTable.Row row = rows.next();
      if (row.number() > slice.last()) break;
      if (!journal.finishedEarlier(row.number())) taken.add(row);
    }
    return taken;
  }

  /** The common values, each replaced by the row's own where its cell is not empty. */
  Map<String, Object> values(BatchTable.Row row) {
    Map<String, Object> values = new LinkedHashMap<>();
    List<String> names = table.names();
    for (String[] value : common) {
      if (cellOf(row, value[0]) == null) values.put(value[0], TypedText.of(value[1]));
    }
    for (int i = 0; i < row.cells().size(); i++) {
      if (!row.cells().get(i).isEmpty()) values.put(names.get(i), TypedText.of(row.cells().get(i)));
    }
    return values;
  }

  private String cellOf(BatchTable.Row row, String name) {
    List<String> names = table.names();
    for (int i = 0; i < row.cells().size(); i++) {
      if (names.get(i).equalsIgnoreCase(name) && !row.cells().get(i).isEmpty()) {
        return row.cells().get(i);
      }
    }
    return null;
  }

  @Override
  public void close() {
    rows.close();
  }
}
