package org.morv.batch;

import java.io.IOException;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Set;
import java.util.TreeMap;
import org.morv.files.Console;
import org.morv.files.Reason;
import org.morv.files.ResultsFile;
import org.morv.files.UsageException;
import org.morv.runner.ExitStatus;

/**
 * morv-run --merge: the parts that the slices of one batch wrote, joined
 * into the table that one run of the whole batch would have written. Every
 * part is checked whole before anything is written, and read again to
 * write it, so that no part is held in memory.
 */
public final class BatchMerge {
  // How many runs of rows not run a warning lists by number.
  private static final int RUNS_LISTED = 10;

  /** What the check of one part found. */
  private static final class Part {
    String file;
    BatchResults.Part header;
    List<String> copiedNames;
    List<String> storedNames;
    byte[] hash;
  }

  /** The rows whose STATUS is NOT_RUN, as runs of consecutive numbers. */
  private static final class NotRun {
    long count;
    final List<int[]> runs = new ArrayList<>();
    boolean more;

    void add(int row) {
      count++;
      int[] last = runs.isEmpty() ? null : runs.get(runs.size() - 1);
      if (last != null && last[1] == row - 1) {
        last[1] = row;
      } else if (runs.size() < RUNS_LISTED) {
        runs.add(new int[] {row, row});
      } else {
        more = true;
      }
    }

    String listed() {
      List<String> texts = new ArrayList<>();
      for (int[] run : runs) texts.add(run[0] == run[1] ? "" + run[0] : run[0] + "-" + run[1]);
      return String.join(", ", texts) + (more ? " and more" : "");
    }
  }

  private BatchMerge() {}

  /**
   * morv-run --merge: checks that the parts are those of one batch, each
   * once and complete, and writes the whole table.
   *
   * @param files the part files, in any order
   * @param output the table's output, checked
   * @param analysis whether the table is written in the analysis form, not as it reads back
   * @return the exit status: OK; BATCH_FAILED when rows were not run (the
   *     table is written all the same); HOST when it could not be written
   * @throws UsageException when a part cannot be read, is not a part, or
   *     does not belong with the others, or a part is missing
   */
  public static ExitStatus run(List<String> files, ResultsFile output, boolean analysis)
      throws UsageException {
    if (files.isEmpty()) throw new UsageException("--merge needs the part files to join");
    TreeMap<Integer, Part> byNumber = new TreeMap<>();
    Part firstPart = null;
    NotRun notRun = new NotRun();
    for (String file : files) {
      Part part = check(file, notRun);
      BatchResults.Part header = part.header;
      if (firstPart == null) {
        firstPart = part;
      } else if (!header.batchId().equals(firstPart.header.batchId())
          || header.parts() != firstPart.header.parts() || header.rows() != firstPart.header.rows()) {
        throw new UsageException(file + " line 1: a part of another batch than "
            + firstPart.file + " (" + describe(header) + ", not " + describe(firstPart.header)
            + "): the task file, its entry, the table or the common values differ");
      } else if (!part.copiedNames.equals(firstPart.copiedNames)) {
        throw new UsageException(file + " line 2: copies " + copies(part) + ", and "
            + firstPart.file + " " + copies(firstPart) + "; write every part with the same"
            + " --copy-columns, then merge them");
      }
      Part twice = byNumber.putIfAbsent(header.part(), part);
      if (twice != null) {
        throw new UsageException(file + " line 1: part " + header.part() + " of "
            + header.parts() + " is given twice (also " + twice.file + ")");
      }
    }
    for (int k = 1; k <= firstPart.header.parts(); k++) {
      if (!byNumber.containsKey(k)) {
        throw new UsageException("part " + k + " of " + firstPart.header.parts()
            + " of batch " + firstPart.header.batchId() + " is missing");
      }
      if (k == Integer.MAX_VALUE) break;
    }

    ExitStatus written = write(byNumber.values(), output, analysis);
    if (written != ExitStatus.OK) return written;
    if (notRun.count > 0) {
      Console.error("warning: " + notRun.count + (notRun.count == 1 ? " row was" : " rows were")
          + " not run (STATUS NOT_RUN): " + (notRun.count == 1 ? "row " : "rows ") + notRun.listed()
          + "; run their parts again with --resume, then merge again. The table is written;"
          + " the exit status is " + ExitStatus.BATCH_FAILED.code);
      return ExitStatus.afterOutput(ExitStatus.BATCH_FAILED);
    }
    return ExitStatus.afterOutput(ExitStatus.OK);
  }

  private static String copies(Part part) {
    return part.copiedNames.isEmpty() ? "no column (no --copy-columns)"
        : "the " + (part.copiedNames.size() == 1 ? "column " : "columns ")
            + String.join(",", part.copiedNames);
  }

  private static String describe(BatchResults.Part header) {
    return "batch " + header.batchId() + ", " + header.parts() + " parts of " + header.rows() + " rows";
  }

  // Reads a part to its end, checking every record.
  private static Part check(String file, NotRun notRun) throws UsageException {
    try (BatchResults.Reader reader = BatchResults.Reader.open(file)) {
      if (reader.part() == null) {
        throw new UsageException(file + " line 1: not a part of a batch (its first line"
            + " must be '# morv-run batch part K of N ...', as morv-run --batch writes in a slice)");
      }
      for (BatchResults.Record record = reader.next(); record != null; record = reader.next()) {
        if (BatchResults.Word.NOT_RUN.name().equals(record.status)) notRun.add(record.number);
      }
      Part part = new Part();
      part.file = file;
      part.header = reader.part();
      part.copiedNames = reader.copiedNames();
      part.storedNames = reader.storedNames();
      part.hash = reader.contentHash();
      return part;
    }
  }

  // The whole table: a column for every stored name, in the order the
  // parts' headers name them (each part's in the order its rows first
  // stored them, so this is the order of the whole batch's rows).
  private static ExitStatus write(Iterable<Part> parts, ResultsFile output, boolean analysis)
      throws UsageException {
    Set<String> names = new LinkedHashSet<>();
    List<String> copied = List.of();
    for (Part part : parts) {
      names.addAll(part.storedNames);
      copied = part.copiedNames;
    }
    // Standard output as a stream; a results file through a temporary file
    // beside it, renamed over it once the table is whole.
    try (ResultsFile.Writer writer = ResultsFile.openOrStandardOutput(output)) {
      BatchResults table = new BatchResults(writer.stream(), null, copied, analysis);
      table.noteStored(new ArrayList<>(names));
      table.begin();
      for (Part part : parts) {
        try (BatchResults.Reader reader = BatchResults.Reader.open(part.file)) {
          for (BatchResults.Record record = reader.next(); record != null; record = reader.next()) {
            table.row(record.number, record.copied(), record.status, record.stored());
          }
          if (!Arrays.equals(reader.contentHash(), part.hash)) {
            throw new UsageException(part.file + " changed while it was merged;"
                + " merge again once the parts are complete");
          }
        }
      }
      table.finish();
      writer.commit();
      return ExitStatus.OK;
    } catch (IOException e) {
      // Standard output's failure is kept by Console and told at the end.
      if (output == null) return ExitStatus.OK;
      Console.error("cannot write the results to " + output.name() + ": " + Reason.of(e));
      return ExitStatus.HOST;
    }
  }
}
