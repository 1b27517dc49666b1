package org.morv.batch;

import java.io.IOException;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.TreeMap;
import org.morv.files.Console;
import org.morv.files.Reason;
import org.morv.files.ResultsFile;
import org.morv.runner.ExitStatus;
import org.morv.runner.Request;

/**
 * The end of a batch, however it ends: the table of results written from
 * the journal, in the rows' order (every row the journal does not hold is
 * NOT_RUN), one line that says how the rows ended and how long the batch
 * took, the warnings of names no row's task read, the temporary files
 * removed, and the exit status. Run once, by whichever thread ends the
 * batch (its own, or the signal's hook), once no row is recorded any more.
 */
final class FinalTable {
  // The order of the summary's words after the statuses.
  private static final List<String> WORDS = List.of(BatchResults.Word.STOPPED.name(),
      BatchResults.Word.CRASHED.name(), BatchResults.Word.TIMED_OUT.name(),
      BatchResults.Word.HOST_FAILED.name(), BatchResults.Word.WORKER_FAILED.name(),
      BatchResults.Word.NOT_RUN.name());

  private final Request request;
  private final BatchTable table;
  private final List<String[]> common;
  private final Slice slice;
  private final boolean writesPart;
  private final String batchId;
  private final ResultsFile output;
  private final BatchJournal journal;
  private final Path temporary;
  private final MessageSink sink;
  private final BatchLife life;
  private final RowRecorder recorder;
  private final long started = System.nanoTime();

  FinalTable(Request request, BatchTable table, List<String[]> common, Slice slice,
      boolean writesPart, String batchId, ResultsFile output, BatchJournal journal,
      Path temporary, MessageSink sink, BatchLife life, RowRecorder recorder) {
    this.request = request;
    this.table = table;
    this.common = common;
    this.slice = slice;
    this.writesPart = writesPart;
    this.batchId = batchId;
    this.output = output;
    this.journal = journal;
    this.temporary = temporary;
    this.sink = sink;
    this.life = life;
    this.recorder = recorder;
  }

  /** Notes in the journal the rows that ran as a signal ended the batch, for a resume to name. */
  void noteRunning(List<Integer> rows) {
    try {
      journal.noteRunning(rows);
    } catch (IOException e) {
      // The journal's failure is told as the table is written.
    }
  }

  /**
   * Writes the table from the journal, says how the rows ended, removes the
   * temporary folder; gives the exit status.
   *
   * @param interrupted whether a signal ends the batch
   */
  ExitStatus finish(boolean interrupted) {
    // What is said from here on stays below the progress line, as last drawn.
    sink.progressDone();
    BatchLife.Failure failure = life.failure();
    if (failure != null) Console.error(failure.why());
    try {
      journal.close();
    } catch (IOException e) {
      // Its rows are written; what follows reads them.
    }
    Map<String, Integer> counts = new TreeMap<>();
    ExitStatus written = write(counts);
    if (written == ExitStatus.OK && !interrupted && failure == null) reduceJournal(counts);
    journal.release();
    summary(counts, started);
    if (!interrupted) recorder.warnUnused(table, common);
    sink.close();
    if (temporary != null) Batch.deleteQuietly(temporary);
    table.discard();
    if (written != ExitStatus.OK) return written;
    IOException messagesFailure = sink.failure();
    if (messagesFailure != null) {
      Console.error("cannot write the messages to " + request.messagesFile() + ": "
          + Reason.of(messagesFailure));
      return ExitStatus.HOST;
    }
    if (failure != null) return failure.status();
    if (interrupted) return ExitStatus.INTERRUPTED;
    boolean allWell = counts.keySet().stream().allMatch("0"::equals);
    return ExitStatus.afterOutput(allWell ? ExitStatus.OK : ExitStatus.BATCH_FAILED);
  }

  // The table, each row's STATUS word counted by runs of one word, most
  // rows being one run.
  private ExitStatus write(Map<String, Integer> counts) {
    String partLine = writesPart ? BatchResults.partLine(slice.part(), slice.parts(),
        slice.first(), slice.last(), table.rowCount(), batchId) : null;
    // The copied columns come from the table, read again beside the journal.
    List<String> copiedNames = table.copiedNames();
    try (BatchJournal.Reader reader = journal.rows();
        BatchTable.RowReader copies = copiedNames.isEmpty() ? null : table.rows(slice.first());
        ResultsFile.Writer writer = ResultsFile.openOrStandardOutput(output)) {
      BatchResults results = new BatchResults(writer.stream(), partLine, copiedNames,
          request.tables().analysis());
      journal.forEachNames(reader, results::noteStored);
      results.begin();
      String lastWord = null;
      int lastCount = 0;
      for (int row = slice.first(); row <= slice.last(); row++) {
        BatchJournal.Entry entry = reader.entry(row);
        String word = entry != null ? entry.status() : BatchResults.Word.NOT_RUN.name();
        if (word.equals(lastWord)) {
          lastCount++;
        } else {
          if (lastWord != null) counts.merge(lastWord, lastCount, Integer::sum);
          lastWord = word;
          lastCount = 1;
        }
        results.storedRow(row, copies == null ? List.of() : copies.next().copied(), word,
            entry != null ? entry.stored() : List.of());
      }
      if (lastWord != null) counts.merge(lastWord, lastCount, Integer::sum);
      results.finish();
      writer.commit();
      return ExitStatus.OK;
    } catch (BatchTable.Changed e) {
      // The rows stay in the journal, for a --resume once the table is as it was.
      counts.clear();
      count(counts);
      Console.error(e.getMessage());
      return ExitStatus.HOST;
    } catch (IOException e) {
      // The summary still says how the rows ended: the journal knows.
      counts.clear();
      int ran = count(counts);
      String kept = output != null && output.isRegularFile() && ran > 0
          ? "; the " + ran + (ran == 1 ? " row that ran is" : " rows that ran are")
              + " kept in the journal " + journal.file + ": make room, then run the same command"
              + " with --resume to write the table"
          : "";
      Console.error("cannot write the results to " + (output == null ? "standard output"
          : output.name()) + ": " + Reason.of(e) + kept);
      return ExitStatus.HOST;
    }
  }

  // Counts each row's STATUS word from the journal alone; gives how many
  // rows the journal holds (-1 when it cannot be read).
  private int count(Map<String, Integer> counts) {
    int ran = 0;
    try (BatchJournal.Reader reader = journal.rows()) {
      for (int row = slice.first(); row <= slice.last(); row++) {
        BatchJournal.Entry entry = reader.entry(row);
        if (entry != null) ran++;
        counts.merge(entry != null ? entry.status() : BatchResults.Word.NOT_RUN.name(), 1,
            Integer::sum);
      }
      return ran;
    } catch (IOException e) {
      return -1;
    }
  }

  // A journal beside a table whose rows all finished (a resume would run
  // none) is reduced to what a resume reads of it.
  private void reduceJournal(Map<String, Integer> counts) {
    if (temporary != null || !counts.keySet().stream().allMatch(BatchResults::isOutcomeOfTask)) {
      return;
    }
    try {
      journal.reduce(output.target(), counts);
    } catch (IOException e) {
      Console.warning("cannot reduce the journal " + journal.file + ": " + Reason.of(e)
          + "; it keeps every row, and --resume reads it as before");
    }
  }

  /**
   * One line at the end of every batch: how its rows ended, and how long it took.
   *
   * @param counts each STATUS word, and how many rows ended with it
   * @param started when the batch started ({@link System#nanoTime()})
   */
  static void summary(Map<String, Integer> counts, long started) {
    int total = counts.values().stream().mapToInt(Integer::intValue).sum();
    List<String> parts = new ArrayList<>();
    Integer well = counts.get("0");
    parts.add((well == null ? 0 : well) + " with status 0");
    for (Map.Entry<String, Integer> count : counts.entrySet()) {
      if (!count.getKey().equals("0") && !WORDS.contains(count.getKey())) {
        parts.add(count.getValue() + " with status " + count.getKey());
      }
    }
    for (String word : WORDS) {
      Integer count = counts.get(word);
      if (count != null) parts.add(count + " " + word);
    }
    double seconds = (System.nanoTime() - started) / 1e9;
    Console.error(total + (total == 1 ? " row" : " rows") + " in "
        + String.format(Locale.ROOT, "%.1f s", seconds) + ": " + String.join(", ", parts));
  }
}
